/*
 * Connects to a local stream socket and wraps it in a started RPC connection, turning the failures
 * it checks for into nullptr; until the handover, the descriptors are owned by locals.
 */
#include "agent/AgentSocketClient.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <system_error>

#include "agent/AgentSocketServer.hpp"
#include "agent/PeerCredentials.hpp"

namespace sorvenix::agent {

std::shared_ptr<kit::RPCConnection> AgentSocketClient::connect(const std::string& path) {
  sockaddr_un where{};
  try {
    where = AgentSocketServer::address(path);
  } catch (const std::system_error&) {
    return nullptr;
  }
  platform::files::FileDescriptor input(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!input.valid()) return nullptr;
  if (::connect(input.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) return nullptr;
  if (!peerIsThisUser(input.get())) return nullptr;
  // The connection takes separate input and output descriptors, so the one socket is duplicated;
  // F_DUPFD_CLOEXEC gives the copy close-on-exec, as SOCK_CLOEXEC gave the first.
  platform::files::FileDescriptor output(::fcntl(input.get(), F_DUPFD_CLOEXEC, 0));
  if (!output.valid()) return nullptr;
  auto connection = kit::RPCConnection::make(std::move(input), std::move(output), "agent-client");
  try {
    connection->start();
  } catch (const std::system_error&) {
    return nullptr;
  }
  return connection;
}

}  // namespace sorvenix::agent
