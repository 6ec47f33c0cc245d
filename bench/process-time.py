#!/usr/bin/env python3
"""Whole-process time of a command, the same way for every program compared.

    bench/process-time.py [--runs N] [--input TEXT] [--output FILE] -- COMMAND [ARG...]

Runs the command N times (default 5), each time writing TEXT (when given) to
its standard input through a pipe and closing it, and prints the median time
from start to exit in milliseconds. Standard output of the last run goes to
FILE (else it is discarded); standard error is discarded. A shell pipeline
timed with `date` would add the shell's own forks to one side only.
"""
import argparse
import statistics
import subprocess
import sys
import time


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--input")
    parser.add_argument("--output")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command or options.runs < 1:
        parser.error("a command and at least one run are needed")
    data = options.input.encode() if options.input is not None else None
    times = []
    for _ in range(options.runs):
        sink = open(options.output, "wb") if options.output else subprocess.DEVNULL
        start = time.perf_counter()
        process = subprocess.Popen(command, stdin=subprocess.PIPE if data is not None else subprocess.DEVNULL,
                                   stdout=sink, stderr=subprocess.DEVNULL)
        process.communicate(data)
        times.append((time.perf_counter() - start) * 1000)
        if options.output:
            sink.close()
    print(f"{statistics.median(times):.1f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
