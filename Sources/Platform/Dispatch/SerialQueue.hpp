// SerialQueue: runs work items one at a time, in the order they were queued,
// on one dedicated thread of its own.
//
// The thread starts on first use and carries the label as its name (cut to 15
// bytes for the OS). A work item may block without holding up any other queue,
// which is why serial queues never share a pool.
//
// Destruction: the queue runs every item already queued (and whatever those
// items queue on it), then its thread ends; the destructor joins it. When the
// last owner lets go of the queue from one of the queue's own work items, the
// destructor detaches the thread instead, and the thread drains and ends by
// itself. asyncAfter work whose delay ends after that is dropped.
//
// Threads: every member may be called from any thread; sync must not be called
// from the queue's own thread (see there).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace sorvenix::platform {

namespace serial_detail {
struct State;
}

class SerialQueue final : public DispatchQueue {
 public:
  // label names the queue in logs and crash messages, e.g. "sorvenix.plugins".
  explicit SerialQueue(std::string label);
  ~SerialQueue() override;

  const std::string& label() const override;

  // Queues work behind everything queued before; returns at once.
  // Errors: none. When the system refuses the queue its thread, the work
  // waits and the start is tried again every 20 ms (and by every later
  // async) until it succeeds.
  void async(std::function<void()> work) override;

  // Queues work after delay (see DispatchQueue::asyncAfter). Work queued by
  // different calls with the same deadline runs in call order.
  TimerToken asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) override;

  // Runs work on the queue after everything queued before, waits for it and
  // returns its result. An exception thrown by work is rethrown here.
  // Requires: not on this queue's own thread; that would wait for itself
  // forever, so the process stops with a message naming the queue.
  template <typename Work>
  std::invoke_result_t<Work&> sync(Work&& work);

  // The calling thread's hold on the queue while it is idle (nothing
  // queued, no item running), for the life of the object: the thread runs
  // as an item of this queue, so no other item runs meanwhile, items queued
  // meanwhile run after it, and isCurrent() is true. held() is false when
  // the queue was not idle; nothing is held then.
  class Claim {
   public:
    explicit Claim(SerialQueue& queue);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    bool held() const { return held_; }

   private:
    SerialQueue& queue_;
    const void* outer_ = nullptr;  // the thread's current queue before
    bool held_ = false;
  };

  // Runs work at once on the calling thread when the queue is idle, as an
  // item of this queue (a Claim). Otherwise queues it like async. Returns
  // true when it ran here. Saves the wake-up of the queue's thread where a
  // thread that produces work (a connection's reader) may as well run it;
  // the caller is held up for as long as work takes. The closure is
  // destroyed before the next item; only work that is queued becomes a
  // std::function.
  template <typename Work>
  bool runHereOrAsync(Work&& work);

  // True when the calling thread is this queue's thread (inside one of its
  // work items), or runs one of its items through runHereOrAsync.
  bool isCurrent() const;

 private:
  // Runs call(context) on the queue and waits; rethrows what it threw.
  void runSync(void (*call)(void*), void* context);

  const std::shared_ptr<serial_detail::State> state_;
};

template <typename Work>
std::invoke_result_t<Work&> SerialQueue::sync(Work&& work) {
  using Result = std::invoke_result_t<Work&>;
  using Callable = std::remove_reference_t<Work>;
  if constexpr (std::is_void_v<Result>) {
    runSync([](void* w) { (*static_cast<Callable*>(w))(); }, &work);
  } else if constexpr (std::is_reference_v<Result>) {
    struct Call {
      Callable* work;
      std::remove_reference_t<Result>* result;
    } call{&work, nullptr};
    runSync(
        [](void* c) {
          auto* k = static_cast<Call*>(c);
          k->result = &(*k->work)();
        },
        &call);
    return static_cast<Result>(*call.result);
  } else {
    struct Call {
      Callable* work;
      std::optional<Result> result;
    } call{&work, std::nullopt};
    runSync(
        [](void* c) {
          auto* k = static_cast<Call*>(c);
          k->result.emplace((*k->work)());
        },
        &call);
    return std::move(*call.result);
  }
}

template <typename Work>
bool SerialQueue::runHereOrAsync(Work&& work) {
  const Claim claim(*this);
  if (!claim.held()) {
    async(std::function<void()>(std::forward<Work>(work)));
    return false;
  }
  std::decay_t<Work> item(std::forward<Work>(work));
  item();
  return true;
}

}  // namespace sorvenix::platform
