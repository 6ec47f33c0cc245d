/*
 * Checks that a parallel loop runs each index exactly once, on no more threads than the processor
 * count allows, and returns to its caller even when the pool is busy, loops are nested or the body
 * throws. The loop tests pin the processor count with a scoped override, so the results don't
 * depend on the machine. Bodies record what happened in atomics, which are checked once the loop
 * has returned.
 */
#include "Platform/Dispatch/ConcurrentPerform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::platform {
namespace {

using namespace std::chrono_literals;

// Spins (politely) until done() or a generous limit; returns done().
template <typename Done>
bool waitUntil(Done done) {
  // The limit turns a condition that never comes true into a failed check instead of a hung test
  // run.
  const auto limit = std::chrono::steady_clock::now() + 60s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(ConcurrentPerform, EveryIndexRunsOnceWithTheCallerTakingPart) {
  for (int processors : {1, 3, 8}) {
    ScopedProcessorCount count(processors);
    for (std::int64_t iterations : {0, 1, 2, 3, 7, 64, 1000}) {
      // Atomics can't be moved, so the vector gets its full size here, with counters at zero. An
      // index run twice shows up as 2.
      std::vector<std::atomic<int>> runs(iterations);
      std::mutex mutex;
      std::set<std::thread::id> threads;
      concurrentPerform(iterations, [&](std::int64_t i) {
        runs[i].fetch_add(1);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      });
      SCOPED_TRACE(::testing::Message() << processors << " processors, " << iterations << " iterations");
      for (std::int64_t i = 0; i < iterations; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
      if (iterations == 0) continue;
      EXPECT_TRUE(threads.contains(std::this_thread::get_id()));
      // With 8 processors and 3 iterations, at most min(8, 3) = 3 threads may appear. Fewer are
      // fine, because one thread may take several indices.
      EXPECT_LE(threads.size(), static_cast<std::size_t>(std::min<std::int64_t>(processors, iterations)));
    }
  }
}

TEST(ConcurrentPerform, UsesAsManyThreadsAsProcessorsWhateverTheMachine) {
  for (int processors : {3, 8}) {
    ScopedProcessorCount count(processors);
    // Each iteration waits until all have started: only min(C, n) threads at once finish this.
    std::atomic<int> started{0};
    std::atomic<bool> allMet{true};
    concurrentPerform(processors, [&](std::int64_t) {
      started.fetch_add(1);
      // Were only two threads used for three iterations, both would wait for a third start, time
      // out and clear allMet.
      if (!waitUntil([&] { return started.load() == processors; })) allMet = false;
    });
    EXPECT_TRUE(allMet) << processors;
  }
}

TEST(ConcurrentPerform, LoopFromAnotherThreadFinishesWhileTheFirstHoldsThePool) {
  ScopedProcessorCount count(3);
  std::atomic<int> firstStarted{0};
  std::atomic<bool> secondDone{false};
  std::atomic<bool> firstWaitedInVain{false};
  std::thread first([&] {
    // Caller and both pool threads block in here until the second loop is done.
    concurrentPerform(3, [&](std::int64_t) {
      firstStarted.fetch_add(1);
      if (!waitUntil([&] { return secondDone.load(); })) firstWaitedInVain = true;
    });
  });
  // All three bodies must be blocked before the second loop starts, or a free pool thread could
  // help it.
  ASSERT_TRUE(waitUntil([&] { return firstStarted.load() == 3; }));
  std::vector<std::atomic<int>> runs(1000);
  concurrentPerform(1000, [&](std::int64_t i) { runs[i].fetch_add(1); });
  // Set only after the second loop has returned: had that loop needed the held threads, the first
  // bodies would time out and set firstWaitedInVain.
  secondDone = true;
  first.join();
  EXPECT_FALSE(firstWaitedInVain);
  for (auto& r : runs) ASSERT_EQ(r.load(), 1);
}

TEST(ConcurrentPerform, NestedLoopsAndLoopsFromManyThreadsFinish) {
  ScopedProcessorCount count(4);
  constexpr int kOuter = 8;
  constexpr int kInner = 50;
  auto nested = [] {
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    concurrentPerform(kOuter, [&](std::int64_t outer) {
      // Each outer index owns 50 slots: outer 2 with inner 7 counts in slot 107.
      concurrentPerform(kInner, [&](std::int64_t inner) { runs[outer * kInner + inner].fetch_add(1); });
    });
    for (auto& r : runs) EXPECT_EQ(r.load(), 1);
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) callers.emplace_back(nested);
  nested();
  for (auto& caller : callers) caller.join();
}

TEST(ConcurrentPerform, ExceptionFromTheBodyReachesTheCaller) {
  for (int processors : {1, 3}) {
    ScopedProcessorCount count(processors);
    std::atomic<int> runs{0};
    EXPECT_THROW(concurrentPerform(100,
                                   [&](std::int64_t i) {
                                     runs.fetch_add(1);
                                     if (i == 5) throw std::runtime_error("index 5");
                                   }),
                 std::runtime_error);
    // Indices 0 to 5 make six runs. There is no upper bound, since other threads may already have
    // taken later indices.
    EXPECT_GE(runs.load(), 6);
    // The pool is still usable.
    std::atomic<int> after{0};
    concurrentPerform(10, [&](std::int64_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 10);
  }
}

TEST(ProcessorCount, ComesFromTheAffinityMaskUnlessOverridden) {
  const int real = activeProcessorCount();
  EXPECT_GE(real, 1);
  {
    ScopedProcessorCount three(3);
    EXPECT_EQ(activeProcessorCount(), 3);
    {
      ScopedProcessorCount one(1);
      EXPECT_EQ(activeProcessorCount(), 1);
    }
    // Ending the inner override brings back the enclosing 3, not the real count.
    EXPECT_EQ(activeProcessorCount(), 3);
  }
  EXPECT_EQ(activeProcessorCount(), real);
}

}  // namespace
}  // namespace sorvenix::platform
