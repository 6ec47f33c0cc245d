#include "CalendarPlugin/Timers.hpp"

#include "Platform/Dispatch/TimerService.hpp"

namespace sorvenix::calendar {

namespace {

class SystemTimers final : public Timers {
public:
    std::function<void()> schedule(std::chrono::duration<double> delay, std::function<void()> work) override {
        platform::TimerToken token = platform::timerService().schedule(
            std::chrono::duration_cast<platform::TimerService::Clock::duration>(delay), std::move(work));
        return [token]() mutable { token.cancel(); };
    }
};

}  // namespace

std::shared_ptr<Timers> Timers::system() {
    static const std::shared_ptr<Timers> timers = std::make_shared<SystemTimers>();
    return timers;
}

}  // namespace sorvenix::calendar
