/*
 * Spreads a loop over plain threads that draw indices from one atomic counter, so a slow iteration
 * does not hold up the rest.
 */
#include "SorvenixCore/ParallelLoop.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace sorvenix::core {

int activeProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(std::size_t iterations, int processors, const std::function<void(std::size_t)>& body) {
  if (iterations == 0) return;
  // Clamping before the cast keeps a negative count from becoming a huge unsigned one: -1 gives
  // one thread, the caller alone.
  const std::size_t threads = std::min<std::size_t>(iterations, static_cast<std::size_t>(std::max(1, processors)));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < iterations; i = next.fetch_add(1)) body(i);
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

}  // namespace sorvenix::core
