/*
 * Tests that a newer schedule replaces the pending one, and covers cancelling, the pending state
 * and destruction with a block outstanding. The debouncer gets its timing from a queue function,
 * which takes a delay and a block. ManualQueue runs blocks on the calling thread as the test moves
 * its clock, so run times can be checked exactly; TimerQueue runs them on its own thread in real
 * time for the concurrent test. Both functions capture their queue, which must outlive their use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <thread>
#include <vector>

#include "SorvenixCore/Debouncer.hpp"

namespace sorvenix::core {
namespace {

// A queue on a hand-moved clock: blocks run, in deadline order, when the
// test advances the clock past their deadlines.
class ManualQueue {
 public:
  Debouncer::Queue queue() {
    return [this](double delay, std::function<void()> block) {
      items_.emplace(now_ + delay, std::move(block));
    };
  }
  void advance(double to) {
    // Looks up the first entry afresh each round, so a block queued by a running block also runs
    // in this call if its deadline is not after the target.
    while (!items_.empty() && items_.begin()->first <= to) {
      auto it = items_.begin();
      // The clock stands at the deadline while the block runs, so delays it asks for count from
      // there and not from the target.
      now_ = it->first;
      std::function<void()> block = std::move(it->second);
      items_.erase(it);
      block();
    }
    now_ = to;
  }
  double now() const { return now_; }

 private:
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
  // In the second case the replaced block was due at 5.0 but the newer one runs at 1.0 + 1.0 =
  // 2.0, so a later call can also bring the run forward.
  const Case cases[] = {
      {"three within the delay", {{0.0, 1.0}, {0.3, 1.0}, {0.6, 1.0}}, {'c', 1.6}},
      {"a shorter second delay", {{0.0, 5.0}, {1.0, 1.0}}, {'b', 2.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ManualQueue q;
    Debouncer debouncer(q.queue());
    std::vector<BlockRun> runs;
    char name = 'a';
    for (const auto& [at, delay] : c.schedules) {
      q.advance(at);
      debouncer.schedule(delay, [&runs, &q, name] { runs.push_back({name, q.now()}); });
      ++name;
    }
    q.advance(c.expected.at - 0.01);
    EXPECT_TRUE(runs.empty());
    // Goes past the replaced deadlines too, such as 5.0, so a size of one shows that those blocks
    // stayed silent.
    q.advance(100);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].name, c.expected.name);
    EXPECT_DOUBLE_EQ(runs[0].at, c.expected.at);
  }
}

TEST(Debouncer, CancelAndIsPending) {
  ManualQueue q;
  Debouncer debouncer(q.queue());
  EXPECT_FALSE(debouncer.cancel());
  EXPECT_FALSE(debouncer.isPending());

  int ran = 0;
  debouncer.schedule(1, [&] { ++ran; });
  EXPECT_TRUE(debouncer.isPending());
  EXPECT_TRUE(debouncer.cancel());
  EXPECT_FALSE(debouncer.isPending());
  EXPECT_FALSE(debouncer.cancel());
  // ManualQueue cannot withdraw an entry, so what was queued for time 1 still comes due here and
  // must do nothing.
  q.advance(5);
  EXPECT_EQ(ran, 0);

  bool pendingWhileRunning = true;
  debouncer.schedule(1, [&] {
    ++ran;
    pendingWhileRunning = debouncer.isPending();
  });
  q.advance(10);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(pendingWhileRunning);
  EXPECT_FALSE(debouncer.isPending());

  // A block that schedules a newer one leaves that one pending.
  debouncer.schedule(1, [&] { debouncer.schedule(1, [&] { ++ran; }); });
  // The outer block runs at 11 and queues the inner one for 12, so this call leaves it waiting.
  q.advance(11);
  EXPECT_TRUE(debouncer.isPending());
  q.advance(12);
  EXPECT_EQ(ran, 2);
  EXPECT_FALSE(debouncer.isPending());
}

TEST(Debouncer, ReleasedDebouncerStillRunsItsBlock) {
  ManualQueue q;
  int ran = 0;
  auto debouncer = std::make_unique<Debouncer>(q.queue());
  debouncer->schedule(1, [&] { ++ran; });
  debouncer.reset();
  q.advance(2);
  EXPECT_EQ(ran, 1);
}

// A queue on a thread of its own that waits for real deadlines.
class TimerQueue {
 public:
  TimerQueue() : thread_([this] { loop(); }) {}
  ~TimerQueue() {
    {
      std::lock_guard lock(mutex_);
      // Ends the loop only once items_ is empty, so the join waits for outstanding blocks to reach
      // their deadlines and run.
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  Debouncer::Queue queue() {
    return [this](double delay, std::function<void()> block) {
      const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(delay));
      std::lock_guard lock(mutex_);
      items_.emplace(deadline, std::move(block));
      changed_.notify_all();
    };
  }

 private:
  using Clock = std::chrono::steady_clock;
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (items_.empty()) {
        if (done_) return;
        changed_.wait(lock);
        continue;
      }
      auto first = items_.begin();
      if (Clock::now() < first->first) {
        // A notify may mean a new, earlier entry, so the loop starts over and looks up the first
        // deadline again.
        changed_.wait_until(lock, first->first);
        continue;
      }
      std::function<void()> block = std::move(first->second);
      items_.erase(first);
      // Runs the block without the mutex, since a block that queues another would otherwise lock
      // it twice on this thread.
      lock.unlock();
      block();
      lock.lock();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::multimap<Clock::time_point, std::function<void()>> items_;
  bool done_ = false;
  // Declared last so that the mutex, condition and map exist before the loop starts using them.
  std::thread thread_;
};

TEST(Debouncer, SchedulesFromManyThreadsRunTheLastOnlyOnce) {
  std::atomic<int> ran{0};
  std::atomic<int> lastRun{-1};
  {
    // Declared before the debouncer, so destroyed after it; its destructor joins the thread, which
    // finishes the last block before the results are read.
    TimerQueue q;
    Debouncer debouncer(q.queue());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) {
          debouncer.schedule(0.05, [&, t, i] {
            ++ran;
            lastRun = t * 1000 + i;
          });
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
  }  // the queue has run everything due
  EXPECT_GE(ran, 1);
  EXPECT_EQ(lastRun, 99999);
}

}  // namespace
}  // namespace sorvenix::core
