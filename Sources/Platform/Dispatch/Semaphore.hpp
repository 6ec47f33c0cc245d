// Semaphore: a counting semaphore with waits that can time out.
//
// signal() adds one and wakes one waiter; wait() takes one, blocking while
// the count is zero. Waiters are woken in no particular order.
//
// Threads: every member may be called from any thread. A semaphore may be
// destroyed as soon as the last wait() has returned, even when the matching
// signal() ran on another thread an instant before.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sorvenix::platform {

class Semaphore {
 public:
  // Requires: value >= 0.
  explicit Semaphore(long value = 0) : count_(value) {}
  Semaphore(const Semaphore&) = delete;
  Semaphore& operator=(const Semaphore&) = delete;

  void signal();

  // Blocks until the count is above zero, then takes one.
  void wait();

  // As wait(), giving up after timeout. Returns true when it took one, false
  // on time-out (the count is then unchanged).
  [[nodiscard]] bool wait(std::chrono::steady_clock::duration timeout);

 private:
  std::mutex mutex_;
  std::condition_variable available_;
  long count_;  // guarded by mutex_
};

}  // namespace sorvenix::platform
