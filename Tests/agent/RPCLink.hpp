// Two RPCConnections joined by a socket pair: one served, one to send from;
// and a request on one of them, waited for.
#pragma once

#include <sys/socket.h>
#include <fcntl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "Platform/Dispatch/Semaphore.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::agent::testing {

// The outcome of one request, waited for.
inline kit::Outcome ask(kit::RPCConnection& connection, std::string_view method, const kit::Params& params) {
  platform::Semaphore done;
  std::optional<kit::Outcome> outcome;
  connection.request(method, params, [&](kit::Outcome o) {
    outcome.emplace(std::move(o));
    done.signal();
  });
  done.wait();
  return *outcome;
}

struct RPCLink {
  std::shared_ptr<kit::RPCConnection> server;
  std::shared_ptr<kit::RPCConnection> client;

  // Serve installs the handlers on `server` before both start.
  template <class Serve>
  explicit RPCLink(Serve&& serve) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair");
    server = kit::RPCConnection::make(platform::files::FileDescriptor(fds[0]),
                                      platform::files::FileDescriptor(::fcntl(fds[0], F_DUPFD_CLOEXEC, 0)), "agent");
    client =
        kit::RPCConnection::make(platform::files::FileDescriptor(fds[1]),
                                 platform::files::FileDescriptor(::fcntl(fds[1], F_DUPFD_CLOEXEC, 0)), "agent-client");
    serve(*server);
    server->start();
    client->start();
  }
  ~RPCLink() {
    client->close();
    server->close();
  }
};

}  // namespace sorvenix::agent::testing
