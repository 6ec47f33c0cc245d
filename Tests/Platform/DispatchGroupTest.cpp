/*
 * Checks that a dispatch group tracks outstanding work, whether submitted through it or counted by
 * hand with enter and leave, and that waiting and notification both hold back until the count is
 * zero. Semaphores let the tests see work finish on other queues, with 30-second limits against a
 * hang.
 */
#include "Platform/Dispatch/DispatchGroup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

TEST(DispatchGroup, WaitAndNotifyFollowAllWork) {
  DispatchGroup group;
  SerialQueue results("sorvenix.test.group");
  std::atomic<int> count{0};
  for (int i = 0; i < 100; ++i) {
    group.async(globalQueue(QoS::utility), [&] { count.fetch_add(1); });
  }
  Semaphore notified;
  // Starts at -1 so a block that never ran can't be mistaken for one that saw no work.
  int seenByNotify = -1;
  group.notify(results, [&] {
    seenByNotify = count.load();
    notified.signal();
  });
  group.wait();
  EXPECT_EQ(count.load(), 100);
  ASSERT_TRUE(notified.wait(30s));
  EXPECT_EQ(seenByNotify, 100);
}

TEST(DispatchGroup, EnterLeaveTimeoutAndNotifyOnAnEmptyGroup) {
  DispatchGroup group;
  EXPECT_TRUE(group.wait(0s));
  group.enter();
  group.enter();
  EXPECT_FALSE(group.wait(10ms));
  group.leave();
  // Two enters need two leaves; after the first, one is still outstanding.
  EXPECT_FALSE(group.wait(0s));
  Semaphore notified;
  group.notify(globalQueue(QoS::defaultQoS), [&] { notified.signal(); });
  EXPECT_FALSE(notified.wait(10ms));  // not while work is outstanding
  group.leave();
  EXPECT_TRUE(notified.wait(30s));
  EXPECT_TRUE(group.wait(0s));
  // Empty again: notify queues at once, and the group can be reused.
  group.notify(globalQueue(QoS::defaultQoS), [&] { notified.signal(); });
  EXPECT_TRUE(notified.wait(30s));
}

TEST(DispatchGroup, GroupMayGoWhileItsWorkIsPending) {
  Semaphore gate;
  Semaphore ran;
  {
    DispatchGroup group;
    group.async(globalQueue(QoS::utility), [&] {
      gate.wait();
      ran.signal();
    });
  }
  // Opened only after the group has left its scope, so the work is sure to outlive it.
  gate.signal();
  EXPECT_TRUE(ran.wait(30s));
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterStops) {
  // This style starts the test program afresh for the death check, rather than continuing from a
  // fork of a process that may already have queue threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        DispatchGroup group;
        group.leave();
      },
      "leave without a matching enter");
}

}  // namespace
}  // namespace sorvenix::platform
