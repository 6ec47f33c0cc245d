// Timers: delayed calls, the seam through which the calendar plug-in waits
// (the debounce of store changes, the hourly sync), so tests can move time
// by hand.
//
// Threads: every member may be called from any thread; callbacks run on a
// thread of the implementation's choosing and must be short (the plug-in
// hands real work to a task).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace sorvenix::calendar {

class Timers {
 public:
  virtual ~Timers() = default;

  // Calls work once after delay (at once for zero or less) on the
  // monotonic clock, which stands still while the machine sleeps. Returns
  // a function that cancels the call; it does nothing once the call began.
  virtual std::function<void()> schedule(std::chrono::duration<double> delay, std::function<void()> work) = 0;

  // The same on the continuous clock, which also counts the time the
  // machine sleeps: a call due during a suspend runs soon after resuming.
  virtual std::function<void()> scheduleContinuous(std::chrono::duration<double> delay, std::function<void()> work) = 0;

  // The process's timers: the timer service (Platform/Dispatch/
  // TimerService.hpp) for the monotonic clock, and for the continuous one
  // a thread per call that waits on a timer of CLOCK_BOOTTIME.
  static std::shared_ptr<Timers> system();
};

}  // namespace sorvenix::calendar
