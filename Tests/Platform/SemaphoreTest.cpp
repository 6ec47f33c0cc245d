/*
 * Checks that waits use up the initial count, time out at zero, and succeed again after signals
 * from the same thread or a queue's.
 */
#include "Platform/Dispatch/Semaphore.hpp"

#include <gtest/gtest.h>

#include "Platform/Dispatch/SerialQueue.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

TEST(Semaphore, CountsSignalsAndTimesOut) {
  Semaphore semaphore(2);
  EXPECT_TRUE(semaphore.wait(0s));
  EXPECT_TRUE(semaphore.wait(0s));
  EXPECT_FALSE(semaphore.wait(10ms));
  semaphore.signal();
  EXPECT_TRUE(semaphore.wait(0s));
  // Signals from another thread wake a blocked waiter, one each.
  SerialQueue queue("sorvenix.test.semaphore");
  for (int i = 0; i < 50; ++i) queue.async([&] { semaphore.signal(); });
  for (int i = 0; i < 50; ++i) semaphore.wait();
  // Fifty signals met fifty waits, so a surplus one would show here.
  EXPECT_FALSE(semaphore.wait(0s));
}

}  // namespace
}  // namespace sorvenix::platform
