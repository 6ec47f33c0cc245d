/*
 * Reads a socket's peer credentials in one place and derives the user, process and same-user
 * answers from them; a failed read gives nullopt, or false for the yes-or-no question.
 */
#include "agent/PeerCredentials.hpp"

#include <sys/socket.h>
#include <unistd.h>

namespace sorvenix::agent {

namespace {

std::optional<ucred> credentialsOf(int socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  // A returned size other than that of `ucred` counts as a failed read too.
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials) {
    return std::nullopt;
  }
  return credentials;
}

}  // namespace

std::optional<uid_t> peerUser(int socket) {
  const std::optional<ucred> credentials = credentialsOf(socket);
  if (!credentials) return std::nullopt;
  return credentials->uid;
}

std::optional<pid_t> peerProcessOfThisUser(int socket) {
  const std::optional<ucred> credentials = credentialsOf(socket);
  if (!credentials || credentials->uid != ::getuid()) return std::nullopt;
  return credentials->pid;
}

bool peerIsThisUser(int socket) {
  const auto uid = peerUser(socket);
  return uid && *uid == ::getuid();
}

}  // namespace sorvenix::agent
