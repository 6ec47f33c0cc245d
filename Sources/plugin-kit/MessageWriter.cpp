#include "plugin-kit/MessageWriter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"
#include "plugin-kit/ByteChunks.hpp"

namespace sorvenix::kit {
namespace writer_detail {

enum class Mode { socket, nonblocking, blocking };

// How long one poll waits before the drain job looks at the abort flag again.
constexpr int pollSliceMs = 50;

// What a pipe that fills up grows to: a peer that reads in bursts then
// finds the next burst waiting, and the drain job wakes up once per
// megabyte rather than once per 64 KiB, the default. Only pipes that fill
// grow, since the kernel charges their pages to the user's pipe budget.
constexpr int grownPipeBytes = 1 << 20;

// Chunks handed to one system call: a pipe takes 64 KiB at a time by
// default, a socket a few times that.
constexpr std::size_t chunksPerWrite = 16;

struct State {
  State(platform::files::FileDescriptor output, MessageWriter::Limits l) : fd(std::move(output)), limits(l) {}

  platform::files::FileDescriptor fd;  // closed under mutex, and only while no write is under way
  Mode mode = Mode::blocking;
  bool pipe = false;
  bool pipeGrown = false;  // touched by the write under way only
  const MessageWriter::Limits limits;

  std::mutex mutex;
  // Guarded by mutex:
  ByteChunks pending;  // accepted, not yet handed to a write
  ByteChunks spare;    // empty, with the chunks kept for the drain job's next batch
  // Bytes of the drain job's batch not yet handed to a write: counted by
  // the drain job without the lock, so that senders do not wait for the
  // count after every write. During a write it errs low by at most what
  // that write takes; a peer that stops reading leaves the drain job
  // waiting for room with the count exact.
  std::atomic<std::size_t> inflight{0};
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

ssize_t writeSome(State& state, iovec* parts, std::size_t count) {
  if (state.mode == Mode::socket) {
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = count;
    return ::sendmsg(state.fd.get(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  return ::writev(state.fd.get(), parts, static_cast<int>(count));
}

ssize_t writeSome(State& state, ByteChunks& bytes) {
  iovec parts[chunksPerWrite];
  return writeSome(state, parts, bytes.gather(parts));
}

ssize_t writeSome(State& state, std::string_view bytes) {
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  return writeSome(state, &part, 1);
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
    state.pipe = true;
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
  state.pending.release();
  state.spare.release();
}

void consume(std::string_view& bytes, std::size_t n) { bytes.remove_prefix(n); }
void consume(ByteChunks& bytes, std::size_t n) { bytes.consume(n); }

// Requires: no other write under way. Grows a pipe the first time it fills;
// true when it grew, so that the write may go on.
bool grewPipe(State& state) {
  if (!state.pipe || state.pipeGrown) return false;
  state.pipeGrown = true;
  // Refused past the user's budget or the system's limit: it stays.
  return ::fcntl(state.fd.get(), F_SETPIPE_SZ, grownPipeBytes) > 0;
}

// Requires: mutex held, no drain write under way, a non-blocking mode.
// Writes the front of bytes as far as the descriptor takes it now and
// removes what went; false after a write error (the outbox is then broken).
template <class Bytes>
bool writeNow(State& state, Bytes& bytes) {
  while (!bytes.empty()) {
    const ssize_t n = writeSome(state, bytes);
    if (n > 0) {
      consume(bytes, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A message larger than the pipe then goes out here, without waking
      // a drain job for its end.
      if (grewPipe(state)) continue;
      break;
    } else {
      state.broken = true;
      state.pending.clear();
      return false;
    }
  }
  return true;
}

// Writes all of bytes unless the outbox is aborted, the peer has gone, or
// (while closing) the peer has taken nothing for flushTimeout.
void writeAll(State& state, ByteChunks& bytes) {
  auto lastProgress = std::chrono::steady_clock::now();
  while (!bytes.empty()) {
    if (state.aborted) return;
    iovec parts[chunksPerWrite];
    const std::size_t count = bytes.gather(parts);
    std::size_t offered = 0;
    for (std::size_t i = 0; i < count; ++i) offered += parts[i].iov_len;
    // Counted down before the write: the peer may read the bytes and answer
    // before this thread runs again, and its answer must not find them
    // still counted.
    state.inflight.store(bytes.size() - offered, std::memory_order_relaxed);
    const ssize_t n = writeSome(state, parts, count);
    const std::size_t taken = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (taken < offered) state.inflight.store(bytes.size() - taken, std::memory_order_relaxed);
    if (n > 0) {
      bytes.consume(taken);
      lastProgress = std::chrono::steady_clock::now();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (grewPipe(state)) continue;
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
    state.pending.clear();
    return;
  }
}

void drain(const std::shared_ptr<State>& state) {
  ByteChunks batch;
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
        batch.clear();
        if (!state->aborted) state->spare.swap(batch);
      } else {
        // The written batch's chunks become the queue's: neither grows afresh.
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
    const std::size_t waiting = state.pending.size() + state.inflight;
    const bool writeHere = timing == Timing::now && !state.drainWrites && state.mode != writer_detail::Mode::blocking;
    if (writeHere && state.pending.empty()) {
      if (!writer_detail::writeNow(state, bytes)) return SendResult::accepted;
    } else if (writeHere) {
      // What waited goes first, in the same write.
      state.pending.append(bytes);
      bytes = {};
      if (!writer_detail::writeNow(state, state.pending)) return SendResult::accepted;
    }
    state.pending.append(bytes);
    if (waiting == 0 || state.pending.size() + state.inflight <= state.limits.maxQueuedBytes) {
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
