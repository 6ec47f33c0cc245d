#include "plugin-kit/MessageWriter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::kit {
namespace writer_detail {

enum class Mode { socket, nonblocking, blocking };

// How long one poll waits before the drain job looks at the abort flag again.
constexpr int pollSliceMs = 50;

// The largest buffer kept for the next batch once the queue is empty: a
// burst of big messages leaves no lasting footprint, everyday traffic
// reuses its buffers instead of growing new ones per batch.
constexpr std::size_t keptCapacity = 1u << 20;

struct State {
  State(platform::files::FileDescriptor output, MessageWriter::Limits l) : fd(std::move(output)), limits(l) {}

  platform::files::FileDescriptor fd;  // closed under mutex, and only while no write is under way
  Mode mode = Mode::blocking;
  const MessageWriter::Limits limits;

  std::mutex mutex;
  // Guarded by mutex:
  std::string pending;       // accepted, not yet handed to a write
  std::string spare;         // an empty buffer kept for the drain job's next batch
  std::size_t inflight = 0;  // bytes of the drain job's batch not written yet
  bool draining = false;     // a drain job is queued or running; set whenever pending is not empty
  bool drainWrites = false;  // the drain job writes outside the lock: nobody else may write
  bool accepting = true;
  bool broken = false;  // a write failed: drop everything from now on
  bool fdClosed = false;
  std::function<void()> whenClosed;
  // Read by the drain job between writes, outside the lock:
  std::atomic<bool> aborted{false};
  std::atomic<bool> closing{false};
};

ssize_t writeSome(State& state, const char* bytes, std::size_t size) {
  if (state.mode == Mode::socket) return ::send(state.fd.get(), bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  return ::write(state.fd.get(), bytes, size);
}

// Makes writes to the descriptor non-blocking without touching a file
// description that anybody else holds.
void chooseMode(State& state) {
  struct stat info;
  if (fstat(state.fd.get(), &info) != 0) return;
  if (S_ISSOCK(info.st_mode)) {
    state.mode = Mode::socket;
    return;
  }
  if (S_ISFIFO(info.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(state.fd.get());
    const int reopened = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat again;
    if (reopened >= 0 && fstat(reopened, &again) == 0 && again.st_dev == info.st_dev && again.st_ino == info.st_ino) {
      state.fd.reset(reopened);
      state.mode = Mode::nonblocking;
      return;
    }
    if (reopened >= 0) ::close(reopened);
  }
  const int flags = fcntl(state.fd.get(), F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) state.mode = Mode::nonblocking;
}

void release(std::string& buffer) {
  buffer.clear();
  if (buffer.capacity() > keptCapacity) std::string().swap(buffer);
}

// Requires: mutex held, no write under way. Returns the callback to run
// once the lock is released.
std::function<void()> closeDescriptor(State& state) {
  if (!state.fdClosed) {
    state.fdClosed = true;
    if (state.mode == Mode::socket) ::shutdown(state.fd.get(), SHUT_WR);
    state.fd.reset();
  }
  return std::exchange(state.whenClosed, nullptr);
}

// Requires: mutex held. Drops what waits and stops taking messages.
void abortLocked(State& state) {
  state.aborted = true;
  state.accepting = false;
  std::string().swap(state.pending);
  std::string().swap(state.spare);
}

// Requires: mutex held, no drain write under way, a non-blocking mode.
// Writes as much of bytes as the descriptor takes now; returns how much, or
// nothing after a write error (the outbox is then broken).
std::optional<std::size_t> writeNow(State& state, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = writeSome(state, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      state.broken = true;
      release(state.pending);
      return std::nullopt;
    }
  }
  return done;
}

// Writes all of bytes unless the outbox is aborted, the peer has gone, or
// (while closing) the peer has taken nothing for flushTimeout.
void writeAll(State& state, const std::string& bytes) {
  std::size_t done = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (done < bytes.size()) {
    if (state.aborted) return;
    const ssize_t n = writeSome(state, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = std::chrono::steady_clock::now();
      std::lock_guard lock(state.mutex);
      state.inflight = bytes.size() - done;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (state.closing && std::chrono::steady_clock::now() - lastProgress > state.limits.flushTimeout) {
        std::lock_guard lock(state.mutex);
        abortLocked(state);
        return;
      }
      pollfd waiting{state.fd.get(), POLLOUT, 0};
      platform::blocking_detail::BlockingScope blocking;
      ::poll(&waiting, 1, pollSliceMs);
      continue;
    }
    std::lock_guard lock(state.mutex);
    state.broken = true;
    release(state.pending);
    return;
  }
}

void drain(const std::shared_ptr<State>& state) {
  std::string batch;
  {
    std::lock_guard lock(state->mutex);
    batch.swap(state->spare);
  }
  for (;;) {
    std::function<void()> whenClosed;
    bool finished = false;
    {
      std::lock_guard lock(state->mutex);
      state->inflight = 0;
      state->drainWrites = false;
      if (state->aborted || state->pending.empty() || state->broken) {
        // From here on send() may write directly or start another job.
        state->draining = false;
        finished = true;
        if (state->aborted || !state->accepting) whenClosed = closeDescriptor(*state);
        release(batch);
        if (!state->aborted && state->spare.capacity() < batch.capacity()) state->spare.swap(batch);
      } else {
        // The emptied buffer becomes the queue: neither is grown afresh.
        batch.clear();
        batch.swap(state->pending);
        state->inflight = batch.size();
        state->drainWrites = true;
      }
    }
    if (finished) {
      if (whenClosed) whenClosed();
      return;
    }
    writeAll(*state, batch);
  }
}

// Requires: mutex held.
void ensureDrain(const std::shared_ptr<State>& state) {
  if (state->draining || state->pending.empty()) return;
  state->draining = true;
  platform::globalQueue(platform::QoS::utility).async([state] { drain(state); });
}

}  // namespace writer_detail

using writer_detail::State;

MessageWriter::MessageWriter(platform::files::FileDescriptor output, Limits limits)
    : state_(std::make_shared<State>(std::move(output), limits)) {
  writer_detail::chooseMode(*state_);
}

MessageWriter::~MessageWriter() {
  std::lock_guard lock(state_->mutex);
  writer_detail::abortLocked(*state_);
  state_->whenClosed = nullptr;
  if (!state_->drainWrites) writer_detail::closeDescriptor(*state_);
}

MessageWriter::SendResult MessageWriter::send(std::string_view bytes, Timing timing) {
  State& state = *state_;
  std::function<void()> whenClosed;
  {
    std::lock_guard lock(state.mutex);
    if (!state.accepting) return SendResult::closed;
    if (state.broken || bytes.empty()) return SendResult::accepted;
    // The drain job's batch counts against the bound only once something
    // waits behind it: its bytes may have reached the peer already, before
    // the job could take the lock to say so.
    const bool nothingQueued = state.pending.empty();
    const bool writeHere = timing == Timing::now && !state.drainWrites && state.mode != writer_detail::Mode::blocking;
    if (writeHere && state.pending.empty()) {
      const auto written = writer_detail::writeNow(state, bytes);
      if (!written) return SendResult::accepted;
      bytes.remove_prefix(*written);
    }
    state.pending.append(bytes);
    if (writeHere && !state.pending.empty() && state.pending.size() > bytes.size()) {
      // What waited goes first, in the same write.
      const auto written = writer_detail::writeNow(state, state.pending);
      if (!written) return SendResult::accepted;
      state.pending.erase(0, *written);
    }
    if (nothingQueued || state.pending.size() + state.inflight <= state.limits.maxQueuedBytes) {
      if (state.pending.empty()) writer_detail::release(state.pending);
      writer_detail::ensureDrain(state_);
      return SendResult::accepted;
    }
    writer_detail::abortLocked(state);
    if (!state.drainWrites) whenClosed = writer_detail::closeDescriptor(state);
  }
  if (whenClosed) whenClosed();
  return SendResult::overflowed;
}

void MessageWriter::close(std::function<void()> done) {
  std::function<void()> whenClosed;
  {
    std::lock_guard lock(state_->mutex);
    state_->accepting = false;
    state_->closing = true;
    if (state_->fdClosed) {
      whenClosed = std::move(done);
    } else {
      state_->whenClosed = std::move(done);
      if (!state_->draining) whenClosed = writer_detail::closeDescriptor(*state_);
    }
  }
  if (whenClosed) whenClosed();
}

std::size_t MessageWriter::queuedBytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->inflight;
}

}  // namespace sorvenix::kit
