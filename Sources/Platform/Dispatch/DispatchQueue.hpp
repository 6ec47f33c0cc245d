// DispatchQueue: what every queue offers, so that groups and callers can hand
// work to a serial queue or a global queue alike.
//
// A work item is a std::function<void()>; it must not throw (the process
// stops). Its closure is destroyed on the queue's thread after it has run.
//
// Threads: every member may be called from any thread, also from a work item
// of the same queue.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "Platform/Dispatch/TimerService.hpp"

namespace sorvenix::platform {

class DispatchQueue {
 public:
  virtual ~DispatchQueue() = default;

  // The queue's full label, as logs show it.
  virtual const std::string& label() const = 0;

  // Runs work on the queue, later; returns at once.
  virtual void async(std::function<void()> work) = 0;

  // Runs work on the queue once delay has passed, through the process's
  // timer service. Cancelling the token before then drops the work. Work
  // still waiting for its delay when the queue is destroyed is dropped.
  virtual TimerToken asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) = 0;

 protected:
  DispatchQueue() = default;
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;
};

}  // namespace sorvenix::platform
