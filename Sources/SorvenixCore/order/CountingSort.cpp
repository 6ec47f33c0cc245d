// The counting sort of large results: a parallel least-significant-digit
// radix sort of (bucket, rank) keys in two passes.
//
// Keys are 64-bit: rank in the low b bits, bucket above them, so the order
// stays right however many names are ranked (with 32-bit keys, 32 buckets
// would leave room for only 2^26 ranks). Each pass keeps the order of equal
// digits and the input goes in ascending id order, so equal keys end up by
// ascending id, as the comparison sort orders them.
//
// Threads: T threads, one per 100,000 ids up to the processor count, each on
// its own chunk of positions with its own counters; the scatter writes
// disjoint positions computed in advance.
#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

constexpr std::int64_t kIdsPerThread = 100'000;
// Buckets of a result (at most 32) plus the one for unranked ids.
constexpr std::size_t kMaxSlots = 33;

// The smallest width w >= 1 with value < 2^w.
int widthFor(std::uint64_t value) { return std::max(1, static_cast<int>(std::bit_width(value))); }

}  // namespace

std::vector<std::vector<std::int32_t>> FileIndex::countingSort(std::span<const std::int32_t> ids,
                                                               std::int64_t buckets,
                                                               std::span<const std::uint8_t> bucketOf,
                                                               std::span<const std::uint32_t> ranks,
                                                               std::span<const std::uint32_t> nameIds) const {
  const auto n = static_cast<std::int64_t>(ids.size());
  assert(buckets + 1 <= static_cast<std::int64_t>(kMaxSlots));

  // Input in ascending id order, with each id's bucket byte beside it.
  Buffer<std::int32_t> sortedIds;
  Buffer<std::uint8_t> sortedBuckets;
  const std::int32_t* input = ids.data();
  const std::uint8_t* inputBuckets = bucketOf.data();
  if (!std::is_sorted(ids.begin(), ids.end(), std::less_equal<>())) {
    const std::int32_t largest = *std::max_element(ids.begin(), ids.end());
    // id -> position + 1; a fresh mapping reads as zeros and is touched only at the ids.
    auto position = Buffer<std::int32_t>::zeroed(static_cast<std::int64_t>(largest) + 1);
    for (std::int64_t p = 0; p < n; ++p) position[ids[p]] = static_cast<std::int32_t>(p + 1);
    sortedIds = Buffer<std::int32_t>::withCapacity(n);
    if (largest < 4 * n) {
      for (std::int32_t id = 0; id <= largest; ++id) {
        if (position[id] != 0) sortedIds.append(id);
      }
    } else {
      sortedIds.append(ids);
      std::sort(sortedIds.begin(), sortedIds.end());
    }
    sortedBuckets = Buffer<std::uint8_t>::withCapacity(n);
    for (std::int32_t id : sortedIds) sortedBuckets.append(bucketOf[position[id] - 1]);
    input = sortedIds.data();
    inputBuckets = sortedBuckets.data();
  }

  const int b = widthFor(static_cast<std::uint64_t>(rankedNames));
  const int c = widthFor(static_cast<std::uint64_t>(buckets));
  const int w = b + c;
  const int d = (w + 1) / 2;
  const std::int64_t radix = std::int64_t{1} << d;
  const std::uint64_t mask = static_cast<std::uint64_t>(radix - 1);
  const std::int64_t threads =
      std::max<std::int64_t>(1, std::min<std::int64_t>(platform::activeProcessorCount(), n / kIdsPerThread));
  auto chunkStart = [n, threads](std::int64_t t) { return t * n / threads; };

  auto keys = Buffer<std::uint64_t>::zeroed(n);
  auto keysOut = Buffer<std::uint64_t>::zeroed(n);
  auto order = Buffer<std::int32_t>::zeroed(n);
  auto orderOut = Buffer<std::int32_t>::zeroed(n);
  const std::int64_t slots = buckets + 1;  // the last collects the unranked ids
  std::vector<std::int64_t> bucketCounts(static_cast<std::size_t>(threads * slots), 0);
  // One row of digit counters per thread, a cache line apart however small the radix.
  const std::int64_t row = radix + 8;
  std::vector<std::int64_t> digitCounts(static_cast<std::size_t>(threads * row), 0);

  platform::concurrentPerform(threads, [&](std::int64_t t) {
    std::uint64_t* key = keys.data();
    std::int32_t* id = order.data();
    // Counted locally: the threads' rows of bucketCounts share cache lines.
    std::array<std::int64_t, kMaxSlots> counts{};
    for (std::int64_t p = chunkStart(t), end = chunkStart(t + 1); p < end; ++p) {
      const std::int32_t entry = input[p];
      const std::uint8_t v = inputBuckets[p];
      const std::int64_t k = v > 0 ? v - 1 : buckets;
      const std::uint64_t rank = k < buckets ? ranks[nameIds[entry]] : 0;
      key[p] = rank | (static_cast<std::uint64_t>(k) << b);
      id[p] = entry;
      ++counts[k];
    }
    std::copy(counts.begin(), counts.begin() + slots, bucketCounts.begin() + t * slots);
  });
  std::vector<std::int64_t> totals(static_cast<std::size_t>(slots), 0);
  for (std::int64_t t = 0; t < threads; ++t) {
    for (std::int64_t k = 0; k < slots; ++k) totals[k] += bucketCounts[t * slots + k];
  }

  for (int shift = 0; shift < w; shift += d) {
    std::fill(digitCounts.begin(), digitCounts.end(), 0);
    platform::concurrentPerform(threads, [&](std::int64_t t) {
      const std::uint64_t* key = keys.data();
      std::int64_t* counts = digitCounts.data() + t * row;
      for (std::int64_t p = chunkStart(t), end = chunkStart(t + 1); p < end; ++p) ++counts[(key[p] >> shift) & mask];
    });
    // Starting positions: digit by digit, and within a digit thread by thread.
    std::int64_t running = 0;
    for (std::int64_t digit = 0; digit < radix; ++digit) {
      for (std::int64_t t = 0; t < threads; ++t) {
        std::int64_t& slot = digitCounts[t * row + digit];
        const std::int64_t here = slot;
        slot = running;
        running += here;
      }
    }
    platform::concurrentPerform(threads, [&](std::int64_t t) {
      const std::uint64_t* key = keys.data();
      const std::int32_t* id = order.data();
      std::uint64_t* keyOut = keysOut.data();
      std::int32_t* idOut = orderOut.data();
      std::int64_t* next = digitCounts.data() + t * row;
      for (std::int64_t p = chunkStart(t), end = chunkStart(t + 1); p < end; ++p) {
        const std::int64_t to = next[(key[p] >> shift) & mask]++;
        keyOut[to] = key[p];
        idOut[to] = id[p];
      }
    });
    std::swap(keys, keysOut);
    std::swap(order, orderOut);
  }

  std::vector<std::vector<std::int32_t>> out(static_cast<std::size_t>(buckets));
  const std::int32_t* sorted = order.data();
  std::int64_t at = 0;
  for (std::int64_t k = 0; k < buckets; ++k) {
    out[k].assign(sorted + at, sorted + at + totals[k]);
    at += totals[k];
  }
  return out;
}

}  // namespace sorvenix::core
