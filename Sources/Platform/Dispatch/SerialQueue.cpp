#include "Platform/Dispatch/SerialQueue.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "Platform/Dispatch/BlockingScope.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Dispatch/TimerService.hpp"

namespace sorvenix::platform {
namespace serial_detail {

// Shared by the queue object, its thread and pending asyncAfter timers (those
// hold it weakly), so the thread never outlives the state it reads and a
// detached thread can finish after the queue object is gone.
struct State {
  explicit State(std::string l) : label(std::move(l)) {}

  const std::string label;
  std::mutex mutex;
  std::condition_variable ready;  // items were queued, or closing was set
  // Guarded by mutex:
  std::deque<std::function<void()>> items;
  bool running = false;   // an item runs, on the queue's thread or under a Claim
  bool closing = false;   // the queue object is being destroyed
  bool started = false;   // the thread runs
  bool finished = false;  // the thread has drained the queue after closing and ended
  std::thread thread;     // started by the first enqueue; moved out by the destructor
};

// The state of the serial queue whose item this thread runs, if any. Valid
// while set: the queue's thread holds a reference to that state for its
// whole life, and a Claim's thread while it holds the queue.
thread_local const State* currentState = nullptr;

void run(State& state) {
  currentState = &state;
  std::deque<std::function<void()>> batch;
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.ready.wait(lock, [&] { return !state.running && (!state.items.empty() || state.closing); });
    if (state.items.empty()) {  // closing, and everything has run
      state.finished = true;
      return;
    }
    batch.swap(state.items);
    state.running = true;
    lock.unlock();
    while (!batch.empty()) {
      batch.front()();
      batch.pop_front();  // the closure dies here, outside the lock
    }
    lock.lock();
    state.running = false;
  }
}

// How long queued items wait before the queue's thread is started again
// when the system refused it.
constexpr std::chrono::milliseconds retryDelay{20};

void retryStart(const std::shared_ptr<State>& state);

// Starts the queue's thread unless it runs; false when the system refused
// it (the items then wait for a retry). Requires: state.mutex held.
bool startThread(const std::shared_ptr<State>& state) {
  if (state->started) return true;
  try {
    state->thread = startRuntimeThread(state->label, [state] { run(*state); });
  } catch (const std::system_error&) {
    return false;
  }
  state->started = true;
  return true;
}

void retryStart(const std::shared_ptr<State>& state) {
  try {
    timerService().schedule(retryDelay, [weak = std::weak_ptr<State>(state)] {
      const auto state = weak.lock();
      if (!state) return;
      bool started;
      {
        std::lock_guard lock(state->mutex);
        started = state->closing || state->items.empty() || startThread(state);
      }
      if (!started) retryStart(state);
    });
  } catch (const std::system_error&) {
    // No timer thread either: the next enqueue tries again.
  }
}

// Queues work and starts the thread on first use. While the queue drains
// during destruction it still takes work (its own items may queue more).
// Returns false, leaving work alone, once the queue has closed and no thread
// will run it any more (only late asyncAfter timers get here).
bool enqueue(const std::shared_ptr<State>& state, std::function<void()>& work) {
  bool refused = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->finished) return false;
    if (!state->started && state->closing) return false;
    const bool wasEmpty = state->items.empty();
    state->items.push_back(std::move(work));
    refused = !startThread(state);
    // The thread sleeps only when it found no items, so only the first needs a
    // wake-up. Notified under the lock: once the item may run, this call no
    // longer touches the state, which the item's completion may let the
    // queue's owner destroy.
    if (wasEmpty && !refused) state->ready.notify_one();
  }
  if (refused) retryStart(state);
  return true;
}

}  // namespace serial_detail

using serial_detail::State;

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>(std::move(label))) {}

SerialQueue::~SerialQueue() {
  std::thread thread;
  {
    std::lock_guard lock(state_->mutex);
    state_->closing = true;
    thread = std::move(state_->thread);
  }
  state_->ready.notify_one();
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // we are one of its items; it drains and ends after we return
  } else {
    thread.join();
  }
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::async(std::function<void()> work) {
  if (!serial_detail::enqueue(state_, work)) {
    // Only reachable by a caller racing the destructor, which is a use after free.
    std::fprintf(stderr, "work queued on queue %s while it is destroyed\n", state_->label.c_str());
    std::abort();
  }
}

TimerToken SerialQueue::asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) {
  return timerService().schedule(delay, [weak = std::weak_ptr<State>(state_), work = std::move(work)]() mutable {
    if (auto state = weak.lock()) serial_detail::enqueue(state, work);
  });
}

SerialQueue::Claim::Claim(SerialQueue& queue) : queue_(queue) {
  State& state = *queue_.state_;
  {
    std::lock_guard lock(state.mutex);
    if (state.running || !state.items.empty() || state.closing) return;
    state.running = true;
  }
  held_ = true;
  outer_ = serial_detail::currentState;
  serial_detail::currentState = &state;
}

SerialQueue::Claim::~Claim() {
  if (!held_) return;
  serial_detail::currentState = static_cast<const State*>(outer_);
  State& state = *queue_.state_;
  std::lock_guard lock(state.mutex);
  state.running = false;
  // Items queued meanwhile waited for this one; the queue's thread (started
  // by their enqueue) takes them now. Notified under the lock, as enqueue does.
  if (!state.items.empty()) state.ready.notify_one();
}

bool SerialQueue::isCurrent() const { return serial_detail::currentState == state_.get(); }

void SerialQueue::runSync(void (*call)(void*), void* context) {
  if (isCurrent()) {
    std::fprintf(stderr,
                 "SerialQueue::sync called on queue %s from its own thread: it would wait for "
                 "itself forever\n",
                 state_->label.c_str());
    std::abort();
  }
  // Lives on this stack: the item signals under the waiter's lock, so this
  // frame cannot return before the item has let go of it.
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;     // guarded by mutex
    std::exception_ptr error;  // written before finished is set
  } waiter;
  async([&waiter, call, context] {
    try {
      call(context);
    } catch (...) {
      waiter.error = std::current_exception();
    }
    std::lock_guard lock(waiter.mutex);
    waiter.finished = true;
    waiter.done.notify_one();
  });
  {
    blocking_detail::BlockingScope blocking;
    std::unique_lock lock(waiter.mutex);
    waiter.done.wait(lock, [&] { return waiter.finished; });
  }
  if (waiter.error) std::rethrow_exception(waiter.error);
}

}  // namespace sorvenix::platform
