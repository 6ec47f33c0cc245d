/*
 * Tests Debouncer, which keeps only the newest scheduled block and runs it on a dispatch queue
 * after its delay. The timing tests use a queue with a hand-moved clock, so deadlines are exact
 * and no real time passes. The last two use real serial queues and threads, and so wait for the
 * outcome instead of stepping to it. Between them they cover replacement, cancelling, the pending
 * state, and blocks that outlive their debouncer.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "SorvenixCore/support/Debouncer.hpp"

namespace sorvenix::core {
namespace {

// A queue on a hand-moved clock: blocks run, in deadline order, when the
// test advances the clock past their deadlines.
class ManualQueue final : public platform::DispatchQueue {
 public:
  const std::string& label() const override { return label_; }
  void async(std::function<void()> work) override { asyncAfter({}, std::move(work)); }
  platform::TimerToken asyncAfter(std::chrono::steady_clock::duration delay, std::function<void()> work) override {
    // The deadline counts from the manual clock, in seconds. A multimap keeps blocks with equal
    // deadlines in the order they were added.
    items_.emplace(now_ + std::chrono::duration<double>(delay).count(), std::move(work));
    return {};
  }
  void advance(double to) {
    // The first item is looked up afresh each round, so a block added by a running block also runs
    // in this call if its deadline is not past the target.
    while (!items_.empty() && items_.begin()->first <= to) {
      auto it = items_.begin();
      // The clock stands at the block's own deadline while it runs, so now() reports that time and
      // new delays count from it.
      now_ = it->first;
      std::function<void()> block = std::move(it->second);
      // The item leaves the queue before its block runs, since the block may add items itself.
      items_.erase(it);
      block();
    }
    now_ = to;
  }
  double now() const { return now_; }

 private:
  const std::string label_ = "manual";
  double now_ = 0;
  std::multimap<double, std::function<void()>> items_;
};

struct BlockRun {
  char name;
  double at;
};

TEST(Debouncer, OnlyTheLastOfABurstRunsAtItsOwnDeadline) {
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> schedules;  // (time of the call, delay)
    BlockRun expected;
  };
  const Case cases[] = {
      {"three within the delay", {{0.0, 1.0}, {0.3, 1.0}, {0.6, 1.0}}, {'c', 1.6}},
      {"a shorter second delay", {{0.0, 5.0}, {1.0, 1.0}}, {'b', 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto q = std::make_shared<ManualQueue>();
    Debouncer debouncer(q);
    std::vector<BlockRun> runs;
    char name = 'a';
    for (const auto& [at, delay] : c.schedules) {
      q->advance(at);
      // The name is captured by value because the loop changes it after each call.
      debouncer.schedule(delay, [&runs, q, name] { runs.push_back({name, q->now()}); });
      ++name;
    }
    // Just before the expected time nothing may have run: in the first case the replaced blocks
    // were due at 1.0 and 1.3, and the clock now shows 1.59.
    q->advance(c.expected.at - 0.01);
    EXPECT_TRUE(runs.empty());
    // Goes far past every deadline, so a replaced block that still ran, such as the one due at 5.0
    // in the second case, would show as a second run.
    q->advance(100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, c.expected.name);
    EXPECT_DOUBLE_EQ(runs[0].at, c.expected.at);
  }
}

TEST(Debouncer, CancelAndIsPending) {
  auto q = std::make_shared<ManualQueue>();
  Debouncer debouncer(q);
  EXPECT_FALSE(debouncer.cancel());
  EXPECT_FALSE(debouncer.isPending());

  int ran = 0;
  debouncer.schedule(1, [&] { ++ran; });
  EXPECT_TRUE(debouncer.isPending());
  // cancel() reports whether a block was waiting, hence true once and false on the repeat.
  EXPECT_TRUE(debouncer.cancel());
  EXPECT_FALSE(debouncer.isPending());
  EXPECT_FALSE(debouncer.cancel());
  q->advance(5);
  EXPECT_EQ(ran, 0);

  bool pendingWhileRunning = true;
  debouncer.schedule(1, [&] {
    ++ran;
    pendingWhileRunning = debouncer.isPending();
  });
  q->advance(10);
  EXPECT_EQ(ran, 1);
  // The pending state ends before the block starts, not after it returns.
  EXPECT_FALSE(pendingWhileRunning);
  EXPECT_FALSE(debouncer.isPending());

  // A block that schedules a newer one leaves that one pending.
  debouncer.schedule(1, [&] { debouncer.schedule(1, [&] { ++ran; }); });
  // The clock stood at 10, so the outer block runs at 11 and its inner one is due at 12.
  q->advance(11);
  EXPECT_TRUE(debouncer.isPending());
  q->advance(12);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(debouncer.isPending());
}

TEST(Debouncer, ReleasedDebouncerStillRunsItsBlock) {
  auto q = std::make_shared<ManualQueue>();
  int ran = 0;
  auto debouncer = std::make_unique<Debouncer>(q);
  debouncer->schedule(1, [&] { ++ran; });
  // The queue still holds the block, so destroying the debouncer does not cancel it.
  debouncer.reset();
  q->advance(2);
  EXPECT_EQ(ran, 1);
}

TEST(Debouncer, SchedulesFromManyThreadsRunTheLastOnlyOnce) {
  std::atomic<int> ran{0};
  std::atomic<int> lastRun{-1};
  auto queue = std::make_shared<platform::SerialQueue>("sorvenix.test.debouncer");
  {
    Debouncer debouncer(queue);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) {
          debouncer.schedule(0.05, [&, t, i] {
            ++ran;
            // Thread and step give values from 0 to 3499, which cannot be mistaken for the final
            // 99999.
            lastRun = t * 1000 + i;
          });
          // Mixes cancels from all four threads in with the schedules.
          if (i % 50 == 0) debouncer.cancel();
        }
      });
    }
    for (auto& th : threads) th.join();
    // One more, from here, after all the others: it is the one that runs last.
    debouncer.schedule(0.05, [&] {
      ++ran;
      lastRun = 99999;
    });
    while (debouncer.isPending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // isPending() turns false before the block runs, so the loop above can end while the block is
    // still at work; an empty sync on the serial queue waits for it.
    queue->sync([] {});  // the block that started has ended
  }
  // A pause longer than the delay may let earlier blocks run, so the count has only a lower bound.
  EXPECT_GE(ran, 1);
  EXPECT_EQ(lastRun, 99999);
}

// The scheduled block holds its queue, as a dispatch queue's delayed work
// does: dropping the debouncer and the queue together still runs it.
TEST(Debouncer, ScheduledBlockKeepsItsQueue) {
  std::mutex mutex;
  std::condition_variable changed;
  bool ran = false;
  {
    Debouncer debouncer(std::make_shared<platform::SerialQueue>("sorvenix.test.debouncer"));
    debouncer.schedule(0.01, [&] {
      std::lock_guard lock(mutex);
      ran = true;
      changed.notify_all();
    });
  }
  std::unique_lock lock(mutex);
  // The predicate covers a block that ran before the wait began, and the limit turns a lost block
  // into a failure instead of a hang.
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return ran; }));
}

}  // namespace
}  // namespace sorvenix::core
