/*
 * Queues a program's lines and exit status and hands them to the observer's callbacks in order,
 * outside the lock. deliver and recordExit put events in, observe moves the early ones over, and
 * all three end in drain, which lets one thread at a time call out. rpc builds on this: an
 * observer feeds lines into one pipe of a JSON-RPC connection, while a thread forwards the other
 * pipe to the program through write.
 */
#include "plugin-kit/plugin/LaunchedProcess.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Files/FileDescriptor.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/ReadLines.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::kit {
namespace {

// The write end of the pipe that feeds the bridge connection; closed once
// the program has exited.
struct BridgeInput {
  // Held for a whole line and for close, so lines never mix and the descriptor cannot be closed,
  // and its number reused, in the middle of a write.
  std::mutex lock;
  platform::files::FileDescriptor fd;  // guarded by lock

  void writeLine(const std::string& line) {
    std::string bytes = line;
    bytes.push_back('\n');
    std::lock_guard guard(lock);
    std::string_view rest(bytes);
    // A pipe may take only part of a line; the loop goes on with the remainder until it is written
    // or the pipe fails.
    while (fd.valid() && !rest.empty()) {
      const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the connection has gone: nothing to report
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close() {
    std::lock_guard guard(lock);
    fd.reset();
  }
};

std::pair<platform::files::FileDescriptor, platform::files::FileDescriptor> makePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {platform::files::FileDescriptor(fds[0]), platform::files::FileDescriptor(fds[1])};
}

}  // namespace

LaunchedProcess::LaunchedProcess(const ProcessStartResult& started, std::shared_ptr<RPCConnection> connection)
    : handle_(started.handle),
      command_(started.command),
      cwd_(started.cwd),
      sorvenixMCP_(started.sorvenixMCP),
      connection_(std::move(connection)) {}

void LaunchedProcess::observe(LineCallback line, ExitCallback exit) {
  std::unique_lock lock(lock_);
  onLine_ = std::make_shared<LineCallback>(std::move(line));
  onExit_ = std::make_shared<ExitCallback>(std::move(exit));
  for (std::string& buffered : buffered_) pending_.emplace_back(std::move(buffered));
  buffered_.clear();
  // An exit may still be waiting in the queue while another thread drains it; adding it again
  // would report it twice to the new callbacks. Index 1 is the exit status in Event.
  const bool exitQueued = std::any_of(pending_.begin(), pending_.end(), [](const Event& e) { return e.index() == 1; });
  if (exitStatus_ && !exitQueued) pending_.emplace_back(*exitStatus_);
  drain(lock);
}

void LaunchedProcess::deliver(const std::vector<std::string>& lines) {
  std::unique_lock lock(lock_);
  if (!onLine_) {
    buffered_.insert(buffered_.end(), lines.begin(), lines.end());
    return;
  }
  for (const std::string& line : lines) pending_.emplace_back(line);
  drain(lock);
}

void LaunchedProcess::recordExit(std::int32_t status) {
  std::unique_lock lock(lock_);
  // Kept even after it has been reported, because a later observe replays it.
  exitStatus_ = status;
  if (!onExit_) return;  // the first observe reports it
  pending_.emplace_back(status);
  drain(lock);
}

void LaunchedProcess::drain(std::unique_lock<std::mutex>& lock) {
  // Entered and left with the lock held. A callback that calls observe comes back here and returns
  // at once; the loop already running picks up its events, which keeps the order and avoids
  // recursion.
  if (draining_) return;
  draining_ = true;
  while (!pending_.empty()) {
    Event event = std::move(pending_.front());
    pending_.pop_front();
    // These copies keep the callbacks alive while the lock is released, even if observe replaces
    // them during the call.
    const auto line = onLine_;
    const auto exit = onExit_;
    lock.unlock();
    if (event.index() == 0) {
      if (*line) (*line)(std::get<0>(event));
    } else if (*exit) {
      (*exit)(std::get<1>(event));
    }
    lock.lock();
  }
  draining_ = false;
}

void LaunchedProcess::write(const std::string& text) const {
  connection_->notify(PluginProtocol::processWrite, ProcessWriteParams{handle_, text});
}

void LaunchedProcess::stop() const { connection_->notify(PluginProtocol::processStop, ProcessHandleParams{handle_}); }

std::shared_ptr<RPCConnection> LaunchedProcess::rpc(const std::string& label,
                                                    const std::function<void(RPCConnection&)>& setUp) {
  auto [fromProgramRead, fromProgramWrite] = makePipe();  // the program's lines, into the connection
  auto [toProgramRead, toProgramWrite] = makePipe();      // the connection's messages, to the program
  auto input = std::make_shared<BridgeInput>();
  input->fd = std::move(fromProgramWrite);
  auto connection = RPCConnection::make(std::move(fromProgramRead), std::move(toProgramWrite), label);

  // The thread ends at the end of its input, when the connection has closed
  // its output.
  auto forward = [self = shared_from_this(),
                  fd = std::make_shared<platform::files::FileDescriptor>(std::move(toProgramRead))] {
    readLines(fd->get(), [&](LineBatch lines) {
      for (std::string_view line : lines) {
        std::string text = platform::text::repairUTF8(line);
        text.push_back('\n');
        self->write(text);
      }
    });
  };
  platform::startRuntimeThread("sorvenix.rpc.bridge." + label, std::move(forward)).detach();
  if (setUp) setUp(*connection);
  connection->start();
  // Observing comes last because it replays earlier lines into the pipe at once: the connection is
  // already reading by then, so a replay larger than the pipe holds can still get through.
  observe([input](const std::string& line) { input->writeLine(line); }, [input](std::int32_t) { input->close(); });
  return connection;
}

}  // namespace sorvenix::kit
