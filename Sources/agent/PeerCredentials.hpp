// Who is at the other end of a connected Unix-domain socket: the kernel's
// record of the peer (SO_PEERCRED), which the peer cannot forge.
//
// Threads: pure functions of the descriptor; any thread.
#pragma once

#include <sys/types.h>

#include <optional>

namespace sorvenix::agent {

// The peer's user id, or nullopt when it cannot be read.
std::optional<uid_t> peerUser(int socket);

// Whether the peer runs as this process's real user.
bool peerIsThisUser(int socket);

// The process that connected (its id when it connected) when it runs as
// this process's real user; nullopt for another user's, or when it cannot
// be read.
std::optional<pid_t> peerProcessOfThisUser(int socket);

}  // namespace sorvenix::agent
