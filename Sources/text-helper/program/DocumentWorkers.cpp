#include "text-helper/program/DocumentWorkers.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "Platform/Process/ParentDeath.hpp"
#include "Platform/TextImporters/ImporterFolders.hpp"
#include "plugin-kit/RPCError.hpp"
#include "text-helper/Importers/ToolRun.hpp"
#include "text-helper/program/HugePageHeap.hpp"
#include "text-helper/program/WorkerConfinement.hpp"

namespace sorvenix::texthelper {
namespace {

// Frames on the channel: a kind byte, the payload's length (8 bytes, host
// order: both ends are this program) and the payload.
enum Kind : char {
  pathFrame = 'P',   // helper to spawner: the text's limit (8 bytes) and a document's path
  textFrame = 'T',   // worker to helper: whether the text was cut (1 byte) and the text
  errorFrame = 'E',  // worker to helper: an error's code (8 bytes) and message
  endFrame = 'D',    // spawner to helper: the worker has ended
};

struct Frame {
  char kind = 0;
  std::string payload;
};

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readAll(int fd, char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send(int fd, char kind, const std::string& payload) {
  const std::uint64_t length = payload.size();
  char head[1 + sizeof length];
  head[0] = kind;
  std::memcpy(head + 1, &length, sizeof length);
  return writeAll(fd, head, sizeof head) && writeAll(fd, payload.data(), payload.size());
}

std::optional<Frame> receive(int fd) {
  char head[1 + sizeof(std::uint64_t)];
  if (!readAll(fd, head, sizeof head)) return std::nullopt;
  std::uint64_t length = 0;
  std::memcpy(&length, head + 1, sizeof length);
  Frame frame{head[0], std::string()};
  frame.payload.resize(length);
  if (!readAll(fd, frame.payload.data(), length)) return std::nullopt;
  return frame;
}

void sendText(int fd, const kit::HostTextResult& text) {
  send(fd, textFrame, (text.truncated ? "1" : "0") + text.text);
}

void sendError(int fd, const kit::RPCError& error) {
  const std::int64_t code = error.code();
  std::string payload(sizeof code, '\0');
  std::memcpy(payload.data(), &code, sizeof code);
  send(fd, errorFrame, payload + error.message());
}

bool sameFile(int descriptor, const std::string& path) {
  struct stat opened {
  }, named{};
  return ::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The document, opened while the worker may still follow any link (the
// host's names lead through its own /proc entries), and the names the
// worker is granted: the one it was handed and its own descriptor's.
struct Document {
  int descriptor = -1;
  std::vector<std::string> grants;
};

Document openDocument(const std::string& path) {
  Document document{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), {path}};
  if (document.descriptor >= 0) {
    document.grants.push_back("/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(document.descriptor));
  }
  return document;
}

// The name the importers get: the one the worker was handed, unless that no
// longer leads to the document once the worker is confined; then a link of
// its own to its descriptor in `folder` that keeps the document's last path
// component (its type and the messages depend on it). Made only then: a
// folder made and removed for every document costs more than most of them.
std::string nameToRead(const Document& document, const std::string& path, const std::string& folder) {
  if (document.descriptor < 0 || sameFile(document.descriptor, path)) return path;
  const std::string named = folder + "/document";
  const std::size_t slash = path.rfind('/');
  const std::string own = named + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  if (::mkdir(named.c_str(), 0700) != 0 || ::symlink(document.grants.back().c_str(), own.c_str()) != 0) return path;
  return own;
}

// The worker: confines itself to the document, then reads it.
[[noreturn]] void work(int channel, Importers& importers, const std::vector<std::string>& runnable,
                       const std::string& path, std::size_t maxTextBytes, const std::string& folder, pid_t spawner) {
  if (!platform::endWithParent(spawner)) ::_exit(1);
  startOnFreshHugePage();
  ::setenv("TMPDIR", folder.c_str(), 1);
  const Document document = openDocument(path);
  std::string error;
  if (!confineWorker({document.grants, folder, runnable}, error)) {
    sendError(channel, kit::RPCError::noText("the text helper can't confine itself: " + error));
    ::_exit(0);
  }
  try {
    sendText(channel, importers.text(nameToRead(document, path, folder), maxTextBytes));
  } catch (const kit::RPCError& failure) {
    sendError(channel, failure);
  } catch (const std::bad_alloc&) {
    sendError(channel,
              kit::RPCError::internalError("out of memory reading " + platform::paths::lastPathComponent(path)));
  } catch (const ToolOutputTooLong& failure) {
    sendError(channel, kit::RPCError::internalError(failure.what()));
  } catch (const std::exception& failure) {
    sendError(channel, kit::RPCError::noText(failure.what()));
  }
  ::_exit(0);
}

std::optional<std::string> makeWorkFolder(std::string& error) {
  const std::optional<std::string> base = platform::paths::privateTemporaryFolder();
  if (!base) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::string pattern = *base + "/text-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return pattern;
}

// What workers read and run besides the system folders: the import tool,
// the importer folders, and each importer's bundle and shared object (which
// may lie elsewhere, behind a link).
std::vector<std::string> runnablePlaces(const Importers::Settings& settings, const Importers& importers) {
  std::vector<std::string> places = {settings.tool, settings.systemFolder, platform::importers::userImporterFolder()};
  for (const auto& importer : importers.all()) {
    places.push_back(importer.bundle);
    places.push_back(platform::importers::sharedObjectPath(importer.bundle));
  }
  return places;
}

// Whether the text helper's side of the channel is closed (nothing more
// to read, ever), without taking what waits there.
bool helperGone(int channel) {
  char next = 0;
  const ssize_t n = ::recv(channel, &next, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Waits for the worker to end; when the text helper goes away meanwhile,
// the worker is killed first: no one waits for its answer.
void awaitWorker(pid_t worker, int channel) {
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, worker, 0));
  bool watching = process >= 0;
  while (watching) {
    pollfd polled[2] = {{process, POLLIN, 0}, {channel, POLLIN, 0}};
    if (::poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled[0].revents != 0) break;
    if (polled[1].revents == 0) continue;
    // The next request may already wait: it stays for the loop to read.
    if (helperGone(channel)) ::kill(worker, SIGKILL);
    watching = false;
  }
  if (process >= 0) ::close(process);
  while (::waitpid(worker, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void removeFolder(std::optional<std::string>& folder) {
  if (!folder) return;
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  folder.reset();
}

// The spawner: lists the importers, then one worker per path, one at a
// time. It outlives the text helper only to remove the last work folder:
// that is done after its standard streams are closed, so whoever waits for
// the text helper's output to end does not wait for the removal too.
[[noreturn]] void serveWorkers(int channel) {
  const Importers::Settings settings = Importers::defaultSettings();
  Importers importers(settings);
  const std::vector<std::string> runnable = runnablePlaces(settings, importers);
  const pid_t self = ::getpid();
  bool served = false, loadedAhead = false;
  // The last document's folder, removed when the next one comes or none will.
  std::optional<std::string> folder;
  while (const std::optional<Frame> request = receive(channel)) {
    removeFolder(folder);
    // Once, rather than in every worker: loading the readers' libraries
    // takes longer than most documents. Done when a second document comes:
    // a text helper asked for one document does not load the importers it
    // never uses, and its first worker loads only what its document needs.
    if (std::exchange(served, true) && !std::exchange(loadedAhead, true)) importers.loadEarly();
    std::string error;
    folder = makeWorkFolder(error);
    if (!folder) {
      sendError(channel, kit::RPCError::noText("can't make a work folder: " + error));
    } else if (request->payload.size() < sizeof(std::uint64_t)) {
      sendError(channel, kit::RPCError::internalError("a request without a limit"));
    } else if (const pid_t worker = ::fork(); worker == 0) {
      std::uint64_t limit = 0;
      std::memcpy(&limit, request->payload.data(), sizeof limit);
      work(channel, importers, runnable, request->payload.substr(sizeof limit), static_cast<std::size_t>(limit),
           *folder, self);
    } else if (worker > 0) {
      awaitWorker(worker, channel);
    }
    if (!send(channel, endFrame, "")) break;
  }
  ::close_range(0, 2, 0);
  removeFolder(folder);
  ::_exit(0);
}

}  // namespace

DocumentWorkers::DocumentWorkers() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    throw std::system_error(errno, std::generic_category(), "socketpair");
  }
  spawner_ = ::fork();
  if (spawner_ == 0) {
    // A group of its own, before it makes any work folder: whoever kills
    // the helper's group (the host, at a time-out) kills the helper only,
    // and the spawner, seeing the helper gone, kills its worker and removes
    // the folder. Its workers join its group.
    ::setpgid(0, 0);
    // Of the helper's descriptors the spawner keeps its end of the channel
    // and the standard ones: the conversation's ends must close when the helper ends.
    startOnFreshHugePage();
    const int channel = ends[1];
    ::close_range(3, static_cast<unsigned>(channel) - 1, 0);
    ::close_range(static_cast<unsigned>(channel) + 1, ~0u, 0);
    serveWorkers(channel);
  }
  const int error = errno;
  startOnFreshHugePage();
  ::close(ends[1]);
  channel_.reset(ends[0]);
  if (spawner_ < 0) throw std::system_error(error, std::generic_category(), "fork");
}

DocumentWorkers::~DocumentWorkers() {
  channel_.reset();
  while (::waitpid(spawner_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void DocumentWorkers::settle() {
  if (!std::exchange(endPending_, false)) return;
  const std::optional<Frame> end = receive(channel_.get());
  if (!end || end->kind != endFrame) throw WorkerLost("the text helper's workers are gone");
}

kit::HostTextResult DocumentWorkers::text(const std::string& path, std::size_t maxTextBytes) {
  settle();
  const std::uint64_t limit = maxTextBytes;
  std::string request(sizeof limit, '\0');
  std::memcpy(request.data(), &limit, sizeof limit);
  if (!send(channel_.get(), pathFrame, request + path)) throw WorkerLost("the text helper's workers are gone");
  std::optional<Frame> answer = receive(channel_.get());
  if (!answer) throw WorkerLost("the text helper's workers are gone");
  if (answer->kind == endFrame) throw WorkerLost("the worker ended without an answer");
  // The worker's exit and its folder's removal are waited for by the next
  // request, or by settle(), not by this answer.
  endPending_ = true;
  if (answer->kind == textFrame) {
    if (answer->payload.empty()) throw WorkerLost("a worker's answer was cut short");
    const bool truncated = answer->payload.front() == '1';
    answer->payload.erase(0, 1);
    return kit::HostTextResult{std::move(answer->payload), truncated};
  }
  std::int64_t code = 0;
  if (answer->payload.size() < sizeof code) throw WorkerLost("a worker's answer was cut short");
  std::memcpy(&code, answer->payload.data(), sizeof code);
  throw kit::RPCError(code, answer->payload.substr(sizeof code));
}

}  // namespace sorvenix::texthelper
