#include "Platform/Dispatch/GlobalQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <type_traits>
#include <memory>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// A one-shot event waited for with a plain condition variable: a wait the
// runtime cannot see.
class PlainEvent {
 public:
  void set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Each item waits for the item queued after it, so all of them must run at
// once: a pool that lets queued work wait for a busy thread deadlocks here.
template <typename Event>
void runChainOfWaits(DispatchQueue& queue, int items) {
  // Shared with the items, so a failed run cannot leave them waiting on freed events.
  auto finished = std::make_shared<std::vector<Event>>(items);
  auto done = [](Event& e) {
    if constexpr (std::is_same_v<Event, Semaphore>)
      e.signal();
    else
      e.set();
  };
  for (int i = 0; i < items; ++i) {
    queue.async([finished, i, items, done] {
      if (i + 1 < items && !(*finished)[i + 1].wait(60s)) return;
      done((*finished)[i]);
    });
  }
  ASSERT_TRUE((*finished)[0].wait(60s)) << queue.label();
}

TEST(GlobalQueue, ItemsWaitingOnLaterItemsAllFinish) {
  for (QoS qos : {QoS::userInitiated, QoS::defaultQoS, QoS::utility}) {
    runChainOfWaits<Semaphore>(globalQueue(qos), 64);
  }
  EXPECT_NE(&globalQueue(QoS::userInitiated), &globalQueue(QoS::utility));
}

TEST(GlobalQueue, GrowsAtOnceForRuntimeWaitsAndAfterAStallForOtherWaits) {
  {
    // Without the stall check, only the runtime's own waits can make room.
    GlobalQueue queue("sorvenix.test.hinted", {.runnableThreads = 1, .stallCheck = 24h});
    runChainOfWaits<Semaphore>(queue, 32);
  }
  {
    GlobalQueue queue("sorvenix.test.stalled", {.runnableThreads = 1, .stallCheck = 1ms});
    runChainOfWaits<PlainEvent>(queue, 16);
  }
}

TEST(GlobalQueue, GrowsWhileItemsBlockAndRetiresIdleThreads) {
  GlobalQueue queue("sorvenix.test.elastic", {.idleTimeout = 20ms});
  runChainOfWaits<Semaphore>(queue, 16);
  EXPECT_GE(queue.threadCount(), 1);
  for (int i = 0; i < 30000 && queue.threadCount() > 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(queue.threadCount(), 0);
  // Starts threads again after retiring them all.
  runChainOfWaits<Semaphore>(queue, 4);
}

TEST(GlobalQueue, AtTheCapItemsWaitForAFreeThread) {
  GlobalQueue queue("sorvenix.test.cap", {.maxThreads = 3});
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::atomic<int> done{0};
  Semaphore allDone;
  for (int i = 0; i < 50; ++i) {
    queue.async([&] {
      const int now = running.fetch_add(1) + 1;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(100us);
      running.fetch_sub(1);
      if (done.fetch_add(1) + 1 == 50) allDone.signal();
    });
  }
  ASSERT_TRUE(allDone.wait(60s));
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(queue.threadCount(), 3);
}

TEST(GlobalQueue, DestructorRunsEverythingQueuedAndAsyncAfterWorks) {
  std::atomic<int> count{0};
  {
    GlobalQueue queue("sorvenix.test.drain", {.maxThreads = 4});
    Semaphore fired;
    queue.asyncAfter(1ms, [&] { fired.signal(); });
    ASSERT_TRUE(fired.wait(30s));
    for (int i = 0; i < 200; ++i) {
      queue.async([&] {
        if (count.fetch_add(1) == 0) queue.async([&] { count.fetch_add(1000); });
      });
    }
  }
  EXPECT_EQ(count.load(), 1200);
}

}  // namespace
}  // namespace sorvenix::platform
