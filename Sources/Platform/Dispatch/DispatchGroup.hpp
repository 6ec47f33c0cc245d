// DispatchGroup: counts outstanding work so that a caller can wait for all
// of it, or have a callback queued when it is all done.
//
// enter() adds one to the count, leave() takes one away; async() does both
// around a work item. When the count drops to zero, waiters wake and every
// notify callback registered meanwhile is queued on its queue, once. The
// group can be used again after that.
//
// Threads: every member may be called from any thread. Work queued through
// async() keeps the group's state alive, so the group object itself may be
// destroyed once nobody calls its members any more, even with work pending.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace sorvenix::platform {

namespace group_detail {
struct State;
}

class DispatchGroup {
 public:
  DispatchGroup();
  ~DispatchGroup();
  DispatchGroup(const DispatchGroup&) = delete;
  DispatchGroup& operator=(const DispatchGroup&) = delete;

  void enter();

  // Requires: a matching enter(); an unmatched leave stops the process.
  void leave();

  // enter(), then work on queue followed by leave().
  void async(DispatchQueue& queue, std::function<void()> work);

  // Blocks until the count is zero (at once when it is). A drop to zero
  // during the wait ends it even if new work entered right after.
  void wait();

  // Blocks until the count is zero or timeout has passed. Returns true when
  // the count reached zero, false on time-out.
  [[nodiscard]] bool wait(std::chrono::steady_clock::duration timeout);

  // Queues work on queue as soon as the count is zero: at once when it is
  // zero now, else when it next drops to zero.
  // Requires: queue outlives the moment the callback is queued.
  void notify(DispatchQueue& queue, std::function<void()> work);

 private:
  const std::shared_ptr<group_detail::State> state_;
};

}  // namespace sorvenix::platform
