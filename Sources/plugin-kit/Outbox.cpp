#include "plugin-kit/Outbox.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/GlobalQueue.hpp"

namespace sorvenix::kit {
namespace outbox_detail {

enum class Mode { socket, nonblocking, blocking };

// How long one poll waits before the drain job looks at the abort flag again.
constexpr int pollSliceMs = 50;

struct State {
  State(platform::FileDescriptor output, Outbox::Limits l) : fd(std::move(output)), limits(l) {}

  platform::FileDescriptor fd;  // closed under mutex, and only while no write is under way
  Mode mode = Mode::blocking;
  const Outbox::Limits limits;

  std::mutex mutex;
  // Guarded by mutex:
  std::string pending;           // accepted, not yet handed to a write
  std::size_t inflight = 0;      // bytes the drain job holds and has not written yet
  bool draining = false;         // a drain job owns the writes
  bool accepting = true;
  bool broken = false;           // a write failed: drop everything from now on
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
  state.pending.clear();
  state.pending.shrink_to_fit();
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
    state.pending.clear();
    return;
  }
}

void drain(const std::shared_ptr<State>& state) {
  std::string batch;
  for (;;) {
    std::function<void()> whenClosed;
    bool finished = false;
    {
      std::lock_guard lock(state->mutex);
      state->inflight = 0;
      if (state->aborted || state->pending.empty() || state->broken) {
        // From here on send() may write directly or start another job.
        state->draining = false;
        finished = true;
        if (state->aborted || !state->accepting) whenClosed = closeDescriptor(*state);
      } else {
        batch.clear();
        batch.swap(state->pending);
        state->inflight = batch.size();
      }
    }
    if (finished) {
      if (whenClosed) whenClosed();
      return;
    }
    writeAll(*state, batch);
  }
}

void startDrain(const std::shared_ptr<State>& state) {
  platform::globalQueue(platform::QoS::utility).async([state] { drain(state); });
}

}  // namespace outbox_detail

using outbox_detail::State;

Outbox::Outbox(platform::FileDescriptor output, Limits limits)
    : state_(std::make_shared<State>(std::move(output), limits)) {
  outbox_detail::chooseMode(*state_);
}

Outbox::~Outbox() {
  std::lock_guard lock(state_->mutex);
  outbox_detail::abortLocked(*state_);
  state_->whenClosed = nullptr;
  if (!state_->draining) outbox_detail::closeDescriptor(*state_);
}

Outbox::SendResult Outbox::send(std::string bytes) {
  State& state = *state_;
  std::function<void()> whenClosed;
  {
    std::lock_guard lock(state.mutex);
    if (!state.accepting) return SendResult::closed;
    if (state.broken || bytes.empty()) return SendResult::accepted;
    if (!state.draining && state.mode != outbox_detail::Mode::blocking) {
      std::size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = outbox_detail::writeSome(state, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          break;
        } else {
          state.broken = true;
          return SendResult::accepted;
        }
      }
      if (done == bytes.size()) return SendResult::accepted;
      bytes.erase(0, done);
    }
    if (state.pending.size() + state.inflight + bytes.size() > state.limits.maxQueuedBytes) {
      outbox_detail::abortLocked(state);
      if (!state.draining) whenClosed = outbox_detail::closeDescriptor(state);
    } else {
      if (state.pending.empty()) {
        state.pending = std::move(bytes);
      } else {
        state.pending += bytes;
      }
      if (!state.draining) {
        state.draining = true;
        outbox_detail::startDrain(state_);
      }
      return SendResult::accepted;
    }
  }
  if (whenClosed) whenClosed();
  return SendResult::overflowed;
}

void Outbox::close(std::function<void()> done) {
  std::function<void()> whenClosed;
  {
    std::lock_guard lock(state_->mutex);
    state_->accepting = false;
    state_->closing = true;
    if (state_->fdClosed) {
      whenClosed = std::move(done);
    } else {
      state_->whenClosed = std::move(done);
      if (!state_->draining) whenClosed = outbox_detail::closeDescriptor(*state_);
    }
  }
  if (whenClosed) whenClosed();
}

std::size_t Outbox::queuedBytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->inflight;
}

}  // namespace sorvenix::kit
