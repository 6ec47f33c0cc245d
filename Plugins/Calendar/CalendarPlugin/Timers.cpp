/*
 * Runs work once after a delay on one of two clocks and hands back a function that cancels it.
 * Monotonic delays go to the platform's timer service; a continuous delay gets a kernel timer and
 * a detached thread that polls it beside a cancel event. That thread and the cancel function share
 * one call record, whose atomic flag settles which of them wins.
 */
#include "CalendarPlugin/Timers.hpp"

#include "Platform/Dispatch/RuntimeThread.hpp"
#include "Platform/Dispatch/TimerService.hpp"
#include "Platform/Files/FileDescriptor.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>

namespace sorvenix::calendar {

namespace {

using platform::files::FileDescriptor;

// One call on the continuous clock: a timer of CLOCK_BOOTTIME (which keeps
// counting while the machine is suspended, and fires on resume when its time
// has passed) and an event that cancels the wait.
struct ContinuousCall {
  FileDescriptor timer;
  FileDescriptor cancelled;
  // Set by whichever comes first, expiry or cancel; the other finds it true and does nothing.
  std::atomic<bool> done{false};
  std::function<void()> work;
};

void wait(const std::shared_ptr<ContinuousCall>& call) {
  pollfd fds[2] = {{call->timer.get(), POLLIN, 0}, {call->cancelled.get(), POLLIN, 0}};
  for (;;) {
    const int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    // The cancel event is tested before the timer, so when both are ready the work does not run.
    if (ready < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & POLLIN) break;
  }
  if (call->done.exchange(true)) return;
  std::function<void()> work = std::move(call->work);
  work();
}

class SystemTimers final : public Timers {
 public:
  std::function<void()> schedule(std::chrono::duration<double> delay, std::function<void()> work) override {
    platform::TimerToken token = platform::timerService().schedule(
        std::chrono::duration_cast<platform::TimerService::Clock::duration>(delay), std::move(work));
    return [token]() mutable { token.cancel(); };
  }

  std::function<void()> scheduleContinuous(std::chrono::duration<double> delay, std::function<void()> work) override {
    auto call = std::make_shared<ContinuousCall>();
    call->timer = FileDescriptor(timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    call->cancelled = FileDescriptor(eventfd(0, EFD_CLOEXEC));
    if (!call->timer.valid() || !call->cancelled.valid()) return schedule(delay, std::move(work));
    // A zero expiry would disarm the timer: the least wait is 1 ns.
    const double seconds = std::max(1e-9, delay.count());
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(std::floor(seconds));
    // 2.5 s becomes 2 s and 500000000 ns; a whole 2 s gets 1 ns on top.
    when.it_value.tv_nsec = std::max<long>(1, static_cast<long>((seconds - std::floor(seconds)) * 1e9));
    if (timerfd_settime(call->timer.get(), 0, &when, nullptr) != 0) return schedule(delay, std::move(work));
    // Handed over only once the timer is armed, because both fallbacks above still need work
    // intact.
    call->work = std::move(work);
    platform::startRuntimeThread("calendar.continuous-timer", [call] { wait(call); }).detach();
    // The captured record keeps the event descriptor alive for the write, even when the thread has
    // already finished.
    return [call] {
      if (call->done.exchange(true)) return;
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(call->cancelled.get(), &one, sizeof one);
    };
  }
};

}  // namespace

std::shared_ptr<Timers> Timers::system() {
  static const std::shared_ptr<Timers> timers = std::make_shared<SystemTimers>();
  return timers;
}

}  // namespace sorvenix::calendar
