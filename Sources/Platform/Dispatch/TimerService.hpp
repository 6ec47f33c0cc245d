// TimerService: runs callbacks at deadlines on one thread. It stands behind
// every queue's asyncAfter and behind the runtime's time-outs.
//
// Pending timers sit in a min-heap ordered by deadline, then by the order in
// which they were scheduled, so timers fire in deadline order and timers with
// equal deadlines fire first come, first served. Scheduling and cancelling are
// O(log n) and O(1) under one short lock; hundreds of pending timers cost a
// heap entry and a closure each. Deadlines use the steady clock.
//
// Callbacks run one after another on the service's thread (started on first
// use). They must be short and must not block: a callback that has real work
// to do hands it to a queue. A callback must not throw (the process stops).
//
// Threads: every member may be called from any thread, also from a callback.
// The process's own service (timerService()) is never destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace sorvenix::platform {

namespace timer_detail {
struct Core;
}

// A handle on one scheduled callback. Dropping the token does not cancel the
// timer. Tokens are cheap to copy; copies name the same timer.
class TimerToken {
 public:
  // An empty token: cancel() does nothing and returns false.
  TimerToken() = default;

  // Prevents the callback from running. Returns true when this call did so;
  // false when it has already started or finished, was already cancelled, or
  // the token is empty. A callback that has started runs to its end; cancel
  // does not wait for it. The callback's closure is released before return.
  bool cancel();

 private:
  friend class TimerService;
  TimerToken(std::shared_ptr<timer_detail::Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}

  std::shared_ptr<timer_detail::Core> core_;
  std::uint64_t id_ = 0;
};

class TimerService {
 public:
  using Clock = std::chrono::steady_clock;

  TimerService();
  // Stops the thread; callbacks that have not fired are dropped.
  // Requires: not called from one of this service's callbacks.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  // Runs callback at deadline (at once when it has passed). When the
  // system refuses the service its thread, the timer waits and the start is
  // tried again by every later schedule.
  TimerToken schedule(Clock::time_point deadline, std::function<void()> callback);

  // Runs callback after delay (at once when delay is zero or negative).
  TimerToken schedule(Clock::duration delay, std::function<void()> callback);

 private:
  std::shared_ptr<timer_detail::Core> core_;
};

// The process's timer service.
TimerService& timerService();

}  // namespace sorvenix::platform
