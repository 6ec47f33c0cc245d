// GlobalQueue: a concurrent queue backed by an elastic pool of threads, one
// per quality of service (globalQueue(QoS)).
//
// Work items may block: they wait on semaphores, groups, other queues and
// slow system calls, and often for other items of the same queue. The pool
// therefore sizes itself to the threads that can run, not to the threads it
// has. A queued item gets a thread at once (an idle one, or a new one) while
// fewer than runnableThreads of the pool's threads are running items without
// waiting. Beyond that it waits, and the pool adds a thread:
//   - at once, when a thread of the pool starts a runtime wait (Semaphore,
//     DispatchGroup::wait, SerialQueue::sync; see BlockingScope.hpp);
//   - after stallCheck, when items are waiting and no item has started in
//     that time (a wait the runtime cannot see: a lock, a pipe, a socket);
// each up to maxThreads. So items that wait for later items never deadlock
// below the cap, while a burst of short items runs on about one thread per
// processor. A thread that has found no work for idleTimeout ends.
// Compute-heavy loops belong in concurrentPerform.
//
// Items start in the order they were queued; several run at once. The three
// qualities are separate pools of the same OS priority.
//
// Threads: every member may be called from any thread, also from a work item.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace sorvenix::platform {

enum class QoS { userInitiated, defaultQoS, utility };

struct GlobalQueueLimits {
  int maxThreads = 128;
  // Threads running items without a known wait before new items queue up;
  // 0 stands for activeProcessorCount() when the queue is made.
  int runnableThreads = 0;
  std::chrono::steady_clock::duration idleTimeout = std::chrono::seconds(5);
  std::chrono::steady_clock::duration stallCheck = std::chrono::milliseconds(2);
};

namespace global_detail {
struct Core;
}

class GlobalQueue final : public DispatchQueue {
 public:
  // Requires: limits.maxThreads >= 1; durations > 0.
  explicit GlobalQueue(std::string label, GlobalQueueLimits limits = {});
  // Runs every queued item (and what those queue here), then waits for the
  // threads to end. asyncAfter work whose delay ends after that is dropped.
  // Requires: not called from one of this queue's work items.
  ~GlobalQueue() override;

  const std::string& label() const override;

  // Queues work; wakes or starts a thread for it as described above.
  // Errors: none. When the system refuses a new thread the work waits for
  // a busy thread, or, when the pool has none, for a new start, tried again
  // every 20 ms (and by every later async) until one succeeds.
  void async(std::function<void()> work) override;

  TimerToken asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) override;

  // Threads alive now, busy or idle (diagnostics and tests).
  int threadCount() const;

 private:
  const std::shared_ptr<global_detail::Core> core_;
};

// The process's global queue for a quality of service; never destroyed.
GlobalQueue& globalQueue(QoS qos);

}  // namespace sorvenix::platform
