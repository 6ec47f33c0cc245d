/*
 * Hands out loop indices to threads through one shared atomic counter, with the calling thread
 * working alongside the helpers. The thread count comes from processorCount(), which prefers a
 * process-wide override to the affinity count.
 */
#include "SorvenixCore/OrderingWork.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace sorvenix::core::ordering {

namespace {

std::atomic<int> processorOverride{0};

int affinityCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace

int processorCount() {
  const int forced = processorOverride.load(std::memory_order_relaxed);
  if (forced > 0) return forced;
  // Counted once, on the first call without an override; a later change of affinity goes unseen.
  static const int count = affinityCount();
  return count;
}

ScopedProcessorCount::ScopedProcessorCount(int count)
    : previous_(processorOverride.exchange(count, std::memory_order_relaxed)) {}

// Nested scopes must end in reverse order, since each restores only the value it replaced.
ScopedProcessorCount::~ScopedProcessorCount() { processorOverride.store(previous_, std::memory_order_relaxed); }

namespace detail {

void run(std::int64_t iterations, void* context, Body body) {
  if (iterations <= 0) return;
  const std::int64_t threads = std::min<std::int64_t>(iterations, processorCount());
  if (threads == 1) {
    for (std::int64_t i = 0; i < iterations; ++i) body(context, i);
    return;
  }
  std::atomic<std::int64_t> next{0};
  auto work = [&] {
    for (std::int64_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1)) body(context, i);
  };
  // Declared after next, which the threads use by reference, so the joining destructors run before
  // the counter is gone.
  std::vector<std::jthread> helpers;
  helpers.reserve(static_cast<std::size_t>(threads - 1));
  for (std::int64_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

}  // namespace detail

}  // namespace sorvenix::core::ordering
