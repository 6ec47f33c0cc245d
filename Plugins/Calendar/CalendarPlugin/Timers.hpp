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

    // Calls work once after delay (at once for zero or less). Returns a
    // function that cancels the call; it does nothing once the call began.
    virtual std::function<void()> schedule(std::chrono::duration<double> delay, std::function<void()> work) = 0;

    // The process's timer service (Platform/Dispatch/TimerService.hpp): the
    // monotonic clock, which stands still while the machine sleeps.
    static std::shared_ptr<Timers> system();
};

}  // namespace sorvenix::calendar
