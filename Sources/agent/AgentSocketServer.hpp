// AgentSocketServer: the listening end of the agent socket (agent.sock in
// the application's data folder).
//
// It accepts connections from processes of the same user only: the peer's
// user id (SO_PEERCRED) must be this process's real user id, else the
// connection is closed without a word. The socket file is mode 0600 and the
// folders made for it 0700. At most maxConnections are open at once, and at
// most maxPerProcess of them opened by one process (SO_PEERCRED's pid), so
// that one peer cannot hold every place; one more is closed at once. An
// accepted connection waits until it has sent its first complete line that
// is not blank (or a full buffer), and is closed when that does not come
// within firstLineTimeout, so that peers that connect and say nothing cannot
// hold the places. Then it becomes an RPCConnection labelled "agent", handed
// to the callback (which installs its handlers; AgentService::serve) and
// then started; it is closed once it has read no line and sent no message
// for idleTimeout. The server owns the open connections until they close.
//
// Lifetime: made by make() and held by shared_ptr; the accept thread holds
// it weakly, so dropping the last reference stops it. Destroying runs stop().
//
// Threads: the accept thread waits for new connections and for the first
// lines of waiting ones, and calls the callback, one connection at a time;
// the callback must return promptly. `lock_` guards the connection table and
// the stopped flag and is never held while calling out. stop() may be called
// from any thread, also twice.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::agent {

class AgentSocketServer : public std::enable_shared_from_this<AgentSocketServer> {
 public:
  using Callback = std::function<void(kit::RPCConnection&)>;

  // The longest socket path, in bytes.
  static constexpr std::size_t maxPathBytes = 103;

  struct Limits {
    std::size_t maxConnections = 64;
    std::size_t maxPerProcess = 8;
    std::chrono::milliseconds firstLineTimeout{10'000};
    // Well beyond what any answer takes, so only a peer that holds its place
    // without using it is closed; an MCP server opens a new one when it needs it.
    std::chrono::milliseconds idleTimeout{300'000};
  };

  // Creates the folder of `path` (missing folders mode 0700; it must then be
  // a folder of this user, not a link), removes whatever file is at `path`,
  // binds, sets mode 0600, listens (backlog 16) and starts accepting.
  // Errors: throws std::system_error: "socket path too long: <path>" (over
  // maxPathBytes), "socket", "bind <path>" (also for the folder), each with
  // the system's message; nothing is left behind then.
  static std::shared_ptr<AgentSocketServer> make(std::string path, Callback onConnection, Limits limits);
  static std::shared_ptr<AgentSocketServer> make(std::string path, Callback onConnection) {
    return make(std::move(path), std::move(onConnection), Limits());
  }

  ~AgentSocketServer();
  AgentSocketServer(const AgentSocketServer&) = delete;
  AgentSocketServer& operator=(const AgentSocketServer&) = delete;

  const std::string& path() const { return path_; }

  // Stops accepting, removes the socket file and closes every connection.
  // Later calls do nothing.
  void stop();

  // The connections open now, those waiting for their first line included
  // (for diagnostics and tests).
  std::size_t connectionCount() const;

  // The address of `path`. Errors: throws std::system_error
  // "socket path too long: <path>" (ENAMETOOLONG), also for a path holding
  // a NUL byte.
  static sockaddr_un address(const std::string& path);

 private:
  struct Shared;  // what the accept thread shares with the server

  AgentSocketServer(std::string path, int fd, Limits limits);
  static void acceptLoop(std::weak_ptr<AgentSocketServer> server, std::shared_ptr<Shared> shared,
                         Callback onConnection);
  // Serves a connection that sent its first line; false once stopping.
  static bool serve(const std::shared_ptr<AgentSocketServer>& server, int peer, pid_t process,
                    const Callback& onConnection);
  // Registers the connection of `process`; false once stopping.
  bool add(const std::shared_ptr<kit::RPCConnection>& connection, pid_t process);
  // The open connections that `process` opened.
  std::size_t connectionsOf(pid_t process) const;
  // Closes the connections idle for idleTimeout by `now`; returns when the
  // next of the others will be, if any.
  std::optional<std::chrono::steady_clock::time_point> closeIdle(std::chrono::steady_clock::time_point now);

  const std::string path_;
  const int fd_;
  const std::shared_ptr<Shared> shared_;
  std::thread acceptThread_;

  mutable std::mutex lock_;
  struct Open {
    std::shared_ptr<kit::RPCConnection> connection;
    pid_t process;  // the peer that connected
  };
  // Guarded by lock_:
  std::unordered_map<const kit::RPCConnection*, Open> connections_;
  bool stopping_ = false;
};

}  // namespace sorvenix::agent
