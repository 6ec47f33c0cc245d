#include "agent/AgentSocketServer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"

#include "agent/PeerCredentials.hpp"

namespace sorvenix::agent {

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// Creates the missing folders of `folder`, each 0700, and checks that the
// folder itself is a folder of this user (not a link to someone else's).
void makePrivateFolder(const std::string& folder) {
  if (folder.empty()) return;
  std::size_t at = 1;
  while (at <= folder.size()) {
    std::size_t slash = folder.find('/', at);
    if (slash == std::string::npos) slash = folder.size();
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) fail(errno, "bind " + folder);
    at = slash + 1;
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) fail(errno, "bind " + folder);
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) fail(EPERM, "bind " + folder);
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Accepting fails for lack of descriptors or memory: the pending connection
// stays queued, so trying again at once would spin.
bool isExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM; }

}  // namespace

sockaddr_un AgentSocketServer::address(const std::string& path) {
  sockaddr_un address{};
  if (path.size() > maxPathBytes || path.find('\0') != std::string::npos) {
    fail(ENAMETOOLONG, "socket path too long: " + path);
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Shared by the server and its accept thread, which may outlive it.
struct AgentSocketServer::Shared {
  int listening = -1;  // owned by the server, which closes it once stopped
  Limits limits;
  platform::files::FileDescriptor wake;  // eventfd, written by stop()
  std::atomic<bool> stopped{false};
  std::atomic<std::size_t> waiting{0};  // connections waiting for their first line
};

std::shared_ptr<AgentSocketServer> AgentSocketServer::make(std::string path, Callback onConnection, Limits limits) {
  const sockaddr_un where = address(path);
  makePrivateFolder(folderOf(path));
  ::unlink(path.c_str());
  // Non-blocking: a connection that vanishes between the wake-up and accept must not hang the thread.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) fail(errno, "socket");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 16) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    fail(error, "bind " + path);
  }
  std::shared_ptr<AgentSocketServer> server(new AgentSocketServer(std::move(path), fd, limits));
  if (!server->shared_->wake) {
    const int error = errno;
    server->stop();
    fail(error, "eventfd");
  }
  try {
    server->acceptThread_ =
        std::thread(&AgentSocketServer::acceptLoop, std::weak_ptr(server), server->shared_, std::move(onConnection));
  } catch (...) {
    server->stop();
    throw;
  }
  return server;
}

AgentSocketServer::AgentSocketServer(std::string path, int fd, Limits limits)
    : path_(std::move(path)), fd_(fd), shared_(std::make_shared<Shared>()) {
  shared_->listening = fd;
  shared_->limits = limits;
  shared_->wake.reset(::eventfd(0, EFD_CLOEXEC));
}

AgentSocketServer::~AgentSocketServer() { stop(); }

namespace {

using Clock = std::chrono::steady_clock;

struct Waiting {
  platform::files::FileDescriptor peer;
  Clock::time_point deadline;
  pid_t process;
};

enum class FirstLine { pending, arrived, gone };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Looks at what the peer sent without taking it, for the connection to read.
// Blank lines before the first line are no line: a peer holding its place
// with line feeds is still waiting.
FirstLine firstLine(int peer) {
  char buffer[65536];
  const ssize_t n = ::recv(peer, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) return errno == EAGAIN || errno == EINTR ? FirstLine::pending : FirstLine::gone;
  if (n == 0) return FirstLine::gone;
  const char* const end = buffer + n;
  const char* const text = std::find_if_not(static_cast<const char*>(buffer), end, isBlank);
  const bool complete = std::find(text, end, '\n') != end;
  return complete || static_cast<std::size_t>(n) == sizeof buffer ? FirstLine::arrived : FirstLine::pending;
}

int pollTimeout(const std::vector<Waiting>& waiting, std::optional<Clock::time_point> idle) {
  if (waiting.empty() && !idle) return -1;
  Clock::time_point first = idle.value_or(Clock::time_point::max());
  for (const Waiting& w : waiting) first = std::min(first, w.deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

}  // namespace

void AgentSocketServer::acceptLoop(std::weak_ptr<AgentSocketServer> weakServer, std::shared_ptr<Shared> shared,
                                   Callback onConnection) {
  std::vector<Waiting> waiting;
  const auto count = [&] { shared->waiting.store(waiting.size()); };
  std::optional<Clock::time_point> nextIdle;
  while (!shared->stopped.load()) {
    std::vector<pollfd> polled = {{shared->wake.get(), POLLIN, 0}, {shared->listening, POLLIN, 0}};
    for (const Waiting& w : waiting) polled.push_back({w.peer.get(), POLLIN, 0});
    if (::poll(polled.data(), polled.size(), pollTimeout(waiting, nextIdle)) < 0 && errno != EINTR) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (shared->stopped.load()) return;
    const std::shared_ptr<AgentSocketServer> server = weakServer.lock();
    if (!server) return;

    // Waiting connections: served once their first line is there, closed when it is late or they hang up.
    std::vector<Waiting> still;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      const FirstLine state = polled[i + 2].revents != 0 ? firstLine(waiting[i].peer.get()) : FirstLine::pending;
      if (state == FirstLine::arrived) {
        if (!serve(server, waiting[i].peer.release(), waiting[i].process, onConnection)) return;
      } else if (state == FirstLine::pending && Clock::now() < waiting[i].deadline) {
        still.push_back(std::move(waiting[i]));
      }
    }
    waiting = std::move(still);
    count();
    nextIdle = server->closeIdle(Clock::now());

    // A callback that let go of the server stopped it, and its descriptor may be closed by now.
    if (polled[1].revents == 0 || shared->stopped.load()) continue;
    platform::files::FileDescriptor peer(::accept4(shared->listening, nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer) {
      if (isExhaustion(errno)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    const bool full = server->connectionCount() >= shared->limits.maxConnections;
    const std::optional<pid_t> process = peerProcessOfThisUser(peer.get());
    if (full || !process) continue;  // closed without a word
    const auto waitingOfProcess = std::count_if(waiting.begin(), waiting.end(),
                                                [&](const Waiting& w) { return w.process == *process; });
    const std::size_t held = server->connectionsOf(*process) + static_cast<std::size_t>(waitingOfProcess);
    if (held >= shared->limits.maxPerProcess) continue;
    waiting.push_back({std::move(peer), Clock::now() + shared->limits.firstLineTimeout, *process});
    count();
  }
}

bool AgentSocketServer::serve(const std::shared_ptr<AgentSocketServer>& server, int peer, pid_t process,
                              const Callback& onConnection) {
  const int output = ::fcntl(peer, F_DUPFD_CLOEXEC, 0);
  if (output < 0) {
    ::close(peer);
    return true;
  }
  auto connection =
      kit::RPCConnection::make(platform::files::FileDescriptor(peer), platform::files::FileDescriptor(output), "agent");
  if (!server->add(connection, process)) {
    connection->close();
    return false;
  }
  onConnection(*connection);
  try {
    connection->start();
  } catch (const std::system_error&) {
    connection->close();
  }
  return true;
}

bool AgentSocketServer::add(const std::shared_ptr<kit::RPCConnection>& connection, pid_t process) {
  const kit::RPCConnection* key = connection.get();
  connection->setOnClose([weak = weak_from_this(), key] {
    if (const auto server = weak.lock()) {
      std::lock_guard guard(server->lock_);
      server->connections_.erase(key);
    }
  });
  std::lock_guard guard(lock_);
  if (stopping_) return false;
  connections_.emplace(key, Open{connection, process});
  return true;
}

std::size_t AgentSocketServer::connectionsOf(pid_t process) const {
  std::lock_guard guard(lock_);
  return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                [&](const auto& entry) { return entry.second.process == process; }));
}

std::optional<std::chrono::steady_clock::time_point> AgentSocketServer::closeIdle(
    std::chrono::steady_clock::time_point now) {
  std::vector<std::shared_ptr<kit::RPCConnection>> idle;
  std::optional<std::chrono::steady_clock::time_point> next;
  {
    std::lock_guard guard(lock_);
    for (const auto& [key, open] : connections_) {
      const auto due = open.connection->lastActivity() + shared_->limits.idleTimeout;
      if (due <= now) {
        idle.push_back(open.connection);
      } else if (!next || due < *next) {
        next = due;
      }
    }
  }
  // Its close takes it out of the table, on its own queue.
  for (const auto& connection : idle) connection->close();
  return next;
}

void AgentSocketServer::stop() {
  std::unordered_map<const kit::RPCConnection*, Open> open;
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    stopping_ = true;
    open.swap(connections_);
  }
  shared_->stopped.store(true);
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t woken = ::write(shared_->wake.get(), &one, sizeof one);
  if (acceptThread_.joinable()) {
    // The accept thread itself drops the last reference when the owner let
    // go while it was handing over a connection.
    if (acceptThread_.get_id() == std::this_thread::get_id()) {
      acceptThread_.detach();
    } else {
      acceptThread_.join();
    }
  }
  ::close(fd_);
  ::unlink(path_.c_str());
  for (auto& [key, entry] : open) entry.connection->close();
}

std::size_t AgentSocketServer::connectionCount() const {
  std::lock_guard guard(lock_);
  return connections_.size() + shared_->waiting.load();
}

}  // namespace sorvenix::agent
