#include "Platform/Dispatch/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

TEST(SerialQueue, RunsItemsOneAtATimeInQueueOrderOnItsOwnThread) {
  SerialQueue queue("sorvenix.test.order");
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 1000; ++i) {
    queue.async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
      running.fetch_sub(1);
    });
  }
  // sync runs behind everything queued before it.
  const std::size_t seen = queue.sync([&] { return order.size(); });
  EXPECT_EQ(seen, 1000u);
  EXPECT_FALSE(overlapped);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
  for (auto id : threads) ASSERT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST(SerialQueue, SyncReturnsResultsAndRethrows) {
  SerialQueue queue("sorvenix.test.sync");
  EXPECT_EQ(queue.sync([] { return std::string("value"); }), "value");
  int target = 1;
  int& ref = queue.sync([&]() -> int& { return target; });
  EXPECT_EQ(&ref, &target);
  EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  // The queue still works after a throwing item.
  EXPECT_TRUE(queue.sync([&] { return queue.isCurrent(); }));
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueDeathTest, SyncFromItsOwnQueueStopsNamingTheQueue) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        SerialQueue queue("sorvenix.test.reentry");
        queue.sync([&] { queue.sync([] {}); });
      },
      "sync called on queue sorvenix.test.reentry from its own thread");
}

TEST(SerialQueue, AsyncAfterRunsOnTheQueueUnlessCancelled) {
  SerialQueue queue("sorvenix.test.after");
  std::vector<int> ran;
  Semaphore done;
  TimerToken cancelled = queue.asyncAfter(5ms, [&] { ran.push_back(1); });
  queue.asyncAfter(1ms, [&] { ran.push_back(queue.isCurrent() ? 0 : -1); });
  // Fires after the cancelled one would have: timers fire in deadline order.
  queue.asyncAfter(10ms, [&] {
    ran.push_back(2);
    done.signal();
  });
  EXPECT_TRUE(cancelled.cancel());
  ASSERT_TRUE(done.wait(30s));
  EXPECT_EQ(queue.sync([&] { return ran; }), (std::vector<int>{0, 2}));
}

TEST(SerialQueue, DestructorRunsEverythingQueued) {
  std::atomic<int> count{0};
  Semaphore gate;
  std::thread opener;
  {
    SerialQueue queue("sorvenix.test.drain");
    queue.async([&] { gate.wait(); });
    for (int i = 0; i < 100; ++i) {
      queue.async([&] {
        // Items queued while draining run too.
        if (count.fetch_add(1) == 0) queue.async([&] { count.fetch_add(1000); });
      });
    }
    opener = std::thread([&] { gate.signal(); });
  }
  opener.join();
  EXPECT_EQ(count.load(), 1100);
}

TEST(SerialQueue, LastOwnerLettingGoOnTheQueueItselfDoesNotJoinItself) {
  auto queue = std::make_shared<SerialQueue>("sorvenix.test.self");
  Semaphore released;
  Semaphore finished;
  queue->async([owner = queue, &released, &finished]() mutable {
    released.wait();  // until the test has dropped its reference
    owner->async([&finished] { finished.signal(); });
    owner.reset();  // the destructor runs here, on the queue's own thread
  });
  queue.reset();
  released.signal();
  // The item queued just before the destructor still runs.
  EXPECT_TRUE(finished.wait(30s));
}

TEST(SerialQueue, AsyncAfterFiringAfterTheQueueIsGoneIsDropped) {
  // Signals when the closure holding it is destroyed.
  struct Witness {
    Semaphore* freed;
    ~Witness() { freed->signal(); }
  };
  Semaphore freed;
  Semaphore timerGate;
  std::atomic<bool> ran{false};
  // Holds the timer thread so the queue's timer cannot fire before the queue is gone.
  timerService().schedule(0s, [&] { timerGate.wait(); });
  {
    SerialQueue queue("sorvenix.test.late");
    queue.async([] {});
    queue.asyncAfter(0s, [&ran, witness = std::make_shared<Witness>(&freed)] { ran = true; });
  }
  timerGate.signal();
  EXPECT_TRUE(freed.wait(30s));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace sorvenix::platform

namespace sorvenix::platform {
namespace {

TEST(SerialQueue, RunHereOrAsyncRunsOnTheCallerOnlyWhenTheQueueIsIdle) {
  SerialQueue queue("sorvenix.test.here");
  std::vector<int> order;  // touched by items only
  bool current = false;
  EXPECT_TRUE(queue.runHereOrAsync([&] {
    current = queue.isCurrent();
    // Queued while this item runs: waits for it.
    queue.async([&] { order.push_back(2); });
    order.push_back(1);
  }));
  EXPECT_TRUE(current);
  EXPECT_FALSE(queue.isCurrent());

  // Busy queue: the item is queued behind the running one, in order.
  Semaphore entered, release;
  queue.async([&] {
    entered.signal();
    release.wait();
    order.push_back(3);
  });
  ASSERT_TRUE(entered.wait(std::chrono::seconds(30)));
  std::thread::id ranOn;
  EXPECT_FALSE(queue.runHereOrAsync([&] {
    ranOn = std::this_thread::get_id();
    order.push_back(4);
  }));
  release.signal();
  queue.sync([] {});
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_NE(ranOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace sorvenix::platform
