#include "agent/AgentSocketServer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <vector>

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

std::shared_ptr<AgentSocketServer> AgentSocketServer::make(std::string path, Callback onConnection) {
  const sockaddr_un where = address(path);
  makePrivateFolder(folderOf(path));
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(errno, "socket");
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    fail(error, "bind " + path);
  }
  std::shared_ptr<AgentSocketServer> server(new AgentSocketServer(std::move(path), fd));
  try {
    server->acceptThread_ =
        std::thread(&AgentSocketServer::acceptLoop, std::weak_ptr(server), fd, server->stopped_, std::move(onConnection));
  } catch (...) {
    server->stop();
    throw;
  }
  return server;
}

AgentSocketServer::AgentSocketServer(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

AgentSocketServer::~AgentSocketServer() { stop(); }

void AgentSocketServer::acceptLoop(std::weak_ptr<AgentSocketServer> weakServer, int fd,
                                   std::shared_ptr<std::atomic<bool>> stopped, Callback onConnection) {
  while (!stopped->load()) {
    const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    const int error = errno;
    const std::shared_ptr<AgentSocketServer> server = weakServer.lock();
    if (!server) {
      if (peer >= 0) ::close(peer);
      return;
    }
    if (peer < 0) {
      if (stopped->load()) return;
      if (isExhaustion(error)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    if (!peerIsThisUser(peer)) {
      ::close(peer);
      continue;
    }
    const int output = ::fcntl(peer, F_DUPFD_CLOEXEC, 0);
    if (output < 0) {
      ::close(peer);
      continue;
    }
    auto connection =
        kit::RPCConnection::make(platform::FileDescriptor(peer), platform::FileDescriptor(output), "agent");
    if (!server->add(connection)) {
      connection->close();
      return;
    }
    onConnection(*connection);
    try {
      connection->start();
    } catch (const std::system_error&) {
      connection->close();
    }
  }
}

bool AgentSocketServer::add(const std::shared_ptr<kit::RPCConnection>& connection) {
  const kit::RPCConnection* key = connection.get();
  connection->setOnClose([weak = weak_from_this(), key] {
    if (const auto server = weak.lock()) {
      std::lock_guard guard(server->lock_);
      server->connections_.erase(key);
    }
  });
  std::lock_guard guard(lock_);
  if (stopping_) return false;
  connections_.emplace(key, connection);
  return true;
}

void AgentSocketServer::stop() {
  std::unordered_map<const kit::RPCConnection*, std::shared_ptr<kit::RPCConnection>> open;
  {
    std::lock_guard guard(lock_);
    if (stopping_) return;
    stopping_ = true;
    open.swap(connections_);
  }
  stopped_->store(true);
  ::shutdown(fd_, SHUT_RDWR);  // wakes the accept thread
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
  for (auto& [key, connection] : open) connection->close();
}

std::size_t AgentSocketServer::connectionCount() const {
  std::lock_guard guard(lock_);
  return connections_.size();
}

}  // namespace sorvenix::agent
