#include "Platform/Dispatch/TimerService.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;
using Clock = TimerService::Clock;

// A timer service whose thread is held in a first callback until release(),
// so that everything scheduled meanwhile is pending at once and fires in
// heap order, however slowly the test schedules it.
class HeldTimers : public ::testing::Test {
 protected:
  HeldTimers() {
    service.schedule(Clock::duration::zero(), [this] { gate.wait(); });
  }
  ~HeldTimers() override { release(); }

  void release() {
    if (!released) gate.signal();
    released = true;
  }

  // Records name when fired.
  std::function<void()> recorder(int name) {
    return [this, name] {
      std::lock_guard lock(mutex);
      fired.push_back(name);
    };
  }

  std::vector<int> firedAfter(TimerService::Clock::time_point lastDeadline) {
    Semaphore done;
    service.schedule(lastDeadline + 1ms, [&] { done.signal(); });
    release();
    EXPECT_TRUE(done.wait(30s));
    std::lock_guard lock(mutex);
    return fired;
  }

  // Declared before the service, which must stop before they go.
  Semaphore gate;
  bool released = false;
  std::mutex mutex;
  std::vector<int> fired;  // guarded by mutex
  TimerService service;
};

TEST_F(HeldTimers, FireInDeadlineOrderThenInScheduleOrder) {
  const auto base = Clock::now();
  struct Row {
    int name;
    std::chrono::milliseconds offset;
  };
  const Row rows[] = {{1, 30ms}, {2, 10ms}, {3, 20ms}, {4, 10ms}, {5, 0ms}, {6, -5ms}, {7, 10ms}};
  for (const Row& row : rows) service.schedule(base + row.offset, recorder(row.name));
  EXPECT_EQ(firedAfter(base + 30ms), (std::vector<int>{6, 5, 2, 4, 7, 3, 1}));
}

TEST_F(HeldTimers, CancelledTimersNeverFire) {
  const auto base = Clock::now();
  TimerToken early = service.schedule(base + 1ms, recorder(1));
  service.schedule(base + 2ms, recorder(2));
  TimerToken late = service.schedule(base + 3ms, recorder(3));
  // A callback may cancel another timer.
  service.schedule(base + 2ms, [&late] { late.cancel(); });
  EXPECT_TRUE(early.cancel());
  EXPECT_FALSE(early.cancel());
  EXPECT_FALSE(TimerToken().cancel());
  EXPECT_EQ(firedAfter(base + 3ms), (std::vector<int>{2}));
  EXPECT_FALSE(late.cancel());
}

TEST_F(HeldTimers, ManyPendingWithMostCancelled) {
  const auto base = Clock::now();
  std::vector<TimerToken> tokens;
  for (int i = 0; i < 1000; ++i) tokens.push_back(service.schedule(base + (i % 10) * 1ms, recorder(i)));
  std::vector<int> expected;
  for (int i = 0; i < 1000; ++i) {
    if (i % 4 != 0) {
      EXPECT_TRUE(tokens[i].cancel());
    }
  }
  for (int offset = 0; offset < 10; ++offset) {
    for (int i = offset; i < 1000; i += 10) {
      if (i % 4 == 0) expected.push_back(i);
    }
  }
  EXPECT_EQ(firedAfter(base + 10ms), expected);
}

TEST(TimerService, FiredTokenCannotCancelAndDestructorDropsPending) {
  auto held = std::make_shared<int>(0);
  {
    TimerService service;
    Semaphore done;
    TimerToken fired = service.schedule(0ms, [&] { done.signal(); });
    ASSERT_TRUE(done.wait(30s));
    EXPECT_FALSE(fired.cancel());
    service.schedule(1h, [held] { ++*held; });
    service.schedule(TimerService::Clock::duration::max(), [held] { ++*held; });
    EXPECT_EQ(held.use_count(), 3);
  }
  EXPECT_EQ(held.use_count(), 1);  // the pending closure was released
  EXPECT_EQ(*held, 0);
}

}  // namespace
}  // namespace sorvenix::platform
