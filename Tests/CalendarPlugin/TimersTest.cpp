// The process's timers on the continuous clock: a call runs once after its
// delay, and a cancelled one never does.
#include "CalendarPlugin/Timers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace sorvenix::calendar {
namespace {

TEST(SystemTimers, ContinuousCallsRunOnceUnlessCancelled) {
  const std::shared_ptr<Timers> timers = Timers::system();
  std::atomic<int> cancelledRuns{0};
  const auto scheduled = std::chrono::steady_clock::now();
  const auto cancel = timers->scheduleContinuous(std::chrono::milliseconds(20), [&] { ++cancelledRuns; });
  cancel();
  // On a busy machine this thread may stall past the call's time before
  // cancelling it; the call has then rightly run.
  const bool cancelledInTime = std::chrono::steady_clock::now() - scheduled < std::chrono::milliseconds(20);
  std::promise<std::chrono::steady_clock::time_point> ran;
  const auto asked = std::chrono::steady_clock::now();
  timers->scheduleContinuous(std::chrono::milliseconds(60), [&] { ran.set_value(std::chrono::steady_clock::now()); });
  auto done = ran.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(done.get() - asked, std::chrono::milliseconds(60));
  // The cancelled call was due long before the one that ran.
  if (cancelledInTime) {
    EXPECT_EQ(cancelledRuns.load(), 0);
  }
  EXPECT_LE(cancelledRuns.load(), 1);
  cancel();  // once more, after the fact: nothing happens
}

}  // namespace
}  // namespace sorvenix::calendar
