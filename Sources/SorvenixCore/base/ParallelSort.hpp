// The parallel sort of name ids behind FileIndex::parallelSort: runs sorted
// side by side, then merged pairwise, each round of merges in parallel.
//
// Below 100,000 ids, or with one processor, it is one ordinary sort: handing
// out the work would cost more than it saves. Otherwise the ids split into one
// run per processor (run k is c·k/T ..< c·(k+1)/T), and the merges go
// through one scratch array of the same size, taking from the later run only
// when its element comes strictly first, so that the result does not depend
// on the number of processors for a strict total order.
//
// Threads: runs on the process's compute pool (platform::concurrentPerform),
// the caller taking part; `before` is called from several threads at once
// and must read shared data only. Returns when every iteration has finished.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::core {

inline constexpr std::int64_t kParallelSortMinimum = 100'000;

// Requires: before is a strict total order on the ids.
template <typename Before>
void parallelSortIds(std::span<std::int32_t> ids, const Before& before) {
  const auto c = static_cast<std::int64_t>(ids.size());
  const std::int64_t processors = platform::activeProcessorCount();
  if (c < kParallelSortMinimum || processors == 1) {
    std::sort(ids.begin(), ids.end(), before);
    return;
  }
  const std::int64_t runs = processors;
  std::vector<std::int64_t> bounds(static_cast<std::size_t>(runs + 1));
  for (std::int64_t k = 0; k <= runs; ++k) bounds[k] = c * k / runs;
  platform::concurrentPerform(
      runs, [&](std::int64_t k) { std::sort(ids.begin() + bounds[k], ids.begin() + bounds[k + 1], before); });

  std::vector<std::int32_t> scratch(static_cast<std::size_t>(c));
  std::int32_t* source = ids.data();
  std::int32_t* target = scratch.data();
  while (bounds.size() > 2) {
    const auto last = static_cast<std::int64_t>(bounds.size()) - 1;
    platform::concurrentPerform(static_cast<std::int64_t>(bounds.size()) / 2, [&](std::int64_t q) {
      const std::int64_t low = bounds[2 * q];
      const std::int64_t middle = bounds[std::min(2 * q + 1, last)];
      const std::int64_t high = bounds[std::min(2 * q + 2, last)];
      // std::merge takes from the second run only when it comes strictly first.
      std::merge(source + low, source + middle, source + middle, source + high, target + low, before);
    });
    std::vector<std::int64_t> next;
    next.reserve(bounds.size() / 2 + 1);
    for (std::size_t k = 0; k < bounds.size(); k += 2) next.push_back(bounds[k]);
    if (bounds.size() % 2 == 0) next.push_back(bounds.back());
    bounds = std::move(next);
    std::swap(source, target);
  }
  if (source != ids.data()) std::copy(source, source + c, ids.data());
}

}  // namespace sorvenix::core
