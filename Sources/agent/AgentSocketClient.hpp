// AgentSocketClient: the connecting end of the agent socket.
//
// Before anything is sent, the server's user id (SO_PEERCRED) must be this
// process's real user id: a socket planted by someone else at the path gets
// neither a token nor a request.
//
// Threads: connect may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::agent {

struct AgentSocketClient {
  AgentSocketClient() = delete;

  // A started RPCConnection labelled "agent-client" with no handlers, or
  // nullptr when the path is too long, nothing listens there, or the
  // listener belongs to another user. Leaves no descriptor open on failure.
  static std::shared_ptr<kit::RPCConnection> connect(const std::string& path);
};

}  // namespace sorvenix::agent
