// A local HTTPS server for the download tests (fixtures/https_server.py):
// a test certificate authority made with openssl, a server certificate for
// 127.0.0.1 signed by it, and the server listening on a free loopback port.
// Tests never reach the network.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::host::testing {

class HttpsServer {
 public:
  // Files under /file/ come from `serveFolder`.
  explicit HttpsServer(const std::string& serveFolder = "/nonexistent") {
    using sorvenix::testing::shellQuoted;
    const std::string dir = shellQuoted(keys_.path());
    const std::string script =
        "cd " + dir +
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > ext.cnf && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=TestCA "
        "-keyout ca.key -out ca.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=127.0.0.1 "
        "-keyout server.key -out server.csr && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile ext.cnf -out server.pem";
    const auto made = sorvenix::testing::runShellCommand("(" + script + ") 2>&1");
    if (made.status != 0) {
      ADD_FAILURE() << made.output;
      return;
    }
    server_ = std::make_unique<sorvenix::testing::ChildProcess>(
        "/usr/bin/env",
        std::vector<std::string>{"python3",
                                 std::string(SORVENIX_SOURCE_DIR) + "/Tests/plugin-host/fixtures/https_server.py",
                                 keys_ / "server.pem", keys_ / "server.key"},
        std::vector<std::string>{"SERVE_FOLDER=" + serveFolder});
    if (!server_->waitForOutput("\n")) {
      ADD_FAILURE() << "the test server did not start";
      return;
    }
    const std::string& line = server_->output;
    port_ = line.substr(line.find(' ') + 1, line.find('\n') - line.find(' ') - 1);
  }

  // The authority that signed the server's certificate.
  std::string caFile() const { return keys_ / "ca.pem"; }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
  std::string httpURL(const std::string& path) const { return "http://127.0.0.1:" + port_ + path; }

 private:
  sorvenix::testing::TemporaryFolder keys_;
  std::unique_ptr<sorvenix::testing::ChildProcess> server_;
  std::string port_;
};

}  // namespace sorvenix::host::testing
