// Debouncer: runs the last of a burst of requests once, after a quiet delay.
// Each schedule() replaces the block scheduled before it, so only the block
// of the latest call runs, at its own deadline.
//
// Ownership: scheduled work does not keep the debouncer alive, and releasing
// the debouncer cancels nothing: a block already scheduled still runs at its
// deadline.
//
// Threads: schedule(), cancel() and isPending() may be called from any
// thread. The pending item is read and written under the debouncer's lock;
// items are cancelled outside it. Blocks run on the queue given at creation
// (serial or concurrent, as its owner chose); a scheduled block keeps that
// queue alive until it has run or was cancelled and its deadline passed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/DispatchQueue.hpp"

namespace sorvenix::core {

class Debouncer {
 public:
  // Requires: queue is not null.
  explicit Debouncer(std::shared_ptr<platform::DispatchQueue> queue);

  // Replaces the pending item with one for block and cancels the one it
  // replaces (which then never runs unless it has already started). block
  // runs on the queue once delay seconds have passed, unless a later
  // schedule() or cancel() comes first.
  void schedule(double delay, std::function<void()> block);

  // Cancels and forgets the pending item: true when there was one.
  bool cancel();

  // Whether an item is pending: scheduled, and neither started nor cancelled.
  bool isPending() const;

 private:
  // A unit of work that can be cancelled until it starts.
  struct WorkItem {
    std::atomic<bool> cancelled{false};
    std::function<void()> body;
  };
  struct State {
    mutable std::mutex lock;
    std::shared_ptr<WorkItem> pending;  // guarded by lock
  };

  const std::shared_ptr<platform::DispatchQueue> queue_;
  // Shared with the scheduled wrappers, which hold it weakly.
  const std::shared_ptr<State> state_;
};

}  // namespace sorvenix::core
