#!/usr/bin/env python3
"""A loopback HTTP server for the kit's HTTP tests.

Prints its port on the first line, then serves until its standard input
ends (or 120 s have passed). Paths:
  /ok         200 "hello"            /empty      200, no body
  /nocontent  204                    /missing    404
  /redirect   302 to /ok             /to-ftp     302 to an ftp: URL
  /echo       200 "<method> <body> <X-Test header>"
  /slow       200, a body that trickles for a minute
"""
import http.server
import os
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        if self.path == "/ok":
            self.reply(200, b"hello")
        elif self.path == "/empty":
            self.reply(200)
        elif self.path == "/nocontent":
            self.reply(204)
        elif self.path == "/redirect":
            self.reply(302, headers=[("Location", "/ok")])
        elif self.path == "/to-ftp":
            self.reply(302, headers=[("Location", "ftp://127.0.0.1/file")])
        elif self.path == "/echo":
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            text = b"%s %s %s" % (self.command.encode(), body, (self.headers.get("X-Test") or "").encode())
            self.reply(200, text)
        elif self.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "1000000")
            self.end_headers()
            try:
                for _ in range(600):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.1)
            except (BrokenPipeError, ConnectionResetError):
                pass  # the client gave up, as the cancellation test wants
        else:
            self.reply(404)

    do_GET = route
    do_POST = route
    do_PUT = route


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)

    def stop_when_input_ends():
        sys.stdin.read()
        os._exit(0)

    threading.Thread(target=stop_when_input_ends, daemon=True).start()
    threading.Timer(120, lambda: os._exit(0)).start()
    server.serve_forever()


main()
