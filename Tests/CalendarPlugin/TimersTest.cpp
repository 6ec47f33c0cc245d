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
  const auto cancel = timers->scheduleContinuous(std::chrono::milliseconds(1), [&] { ++cancelledRuns; });
  cancel();
  std::promise<std::chrono::steady_clock::time_point> ran;
  const auto asked = std::chrono::steady_clock::now();
  timers->scheduleContinuous(std::chrono::milliseconds(30), [&] { ran.set_value(std::chrono::steady_clock::now()); });
  auto done = ran.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(done.get() - asked, std::chrono::milliseconds(30));
  // The cancelled call was due long before the one that ran.
  EXPECT_EQ(cancelledRuns.load(), 0);
  cancel();  // once more, after the fact: nothing happens
}

}  // namespace
}  // namespace sorvenix::calendar
