// The counting sort of large results.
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
#include "SorvenixCore/order/CountingSort.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

namespace {

constexpr std::int64_t kIdsPerThread = 100'000;
// Buckets of a result (at most 32) plus the one for unranked ids.
constexpr std::size_t kMaxSlots = 33;

// The smallest width w >= 1 with value < 2^w.
int widthFor(std::uint64_t value) { return std::max(1, static_cast<int>(std::bit_width(value))); }

// The input in ascending id order, with each id's bucket byte beside it:
// views of the arguments when they already ascend, else of the copies kept
// here.
class AscendingInput {
 public:
  AscendingInput(std::span<const std::int32_t> ids, std::span<const std::uint8_t> bucketOf)
      : ids_(ids.data()), buckets_(bucketOf.data()) {
    if (std::is_sorted(ids.begin(), ids.end(), std::less_equal<>())) return;
    const auto n = static_cast<std::int64_t>(ids.size());
    const std::int32_t largest = *std::max_element(ids.begin(), ids.end());
    // id -> position + 1; a fresh mapping reads as zeros and is touched only at the ids.
    auto position = Buffer<std::int32_t>::zeroed(static_cast<std::int64_t>(largest) + 1);
    for (std::int64_t p = 0; p < n; ++p) position[ids[p]] = static_cast<std::int32_t>(p + 1);
    sortedIds_ = Buffer<std::int32_t>::withCapacity(n);
    if (largest < 4 * n) {
      for (std::int32_t id = 0; id <= largest; ++id) {
        if (position[id] != 0) sortedIds_.append(id);
      }
    } else {
      sortedIds_.append(ids);
      std::sort(sortedIds_.begin(), sortedIds_.end());
    }
    sortedBuckets_ = Buffer<std::uint8_t>::withCapacity(n);
    for (std::int32_t id : sortedIds_) sortedBuckets_.append(bucketOf[position[id] - 1]);
    ids_ = sortedIds_.data();
    buckets_ = sortedBuckets_.data();
  }
  const std::int32_t* ids() const { return ids_; }
  const std::uint8_t* buckets() const { return buckets_; }

 private:
  const std::int32_t* ids_;
  const std::uint8_t* buckets_;
  Buffer<std::int32_t> sortedIds_;
  Buffer<std::uint8_t> sortedBuckets_;
};

// The keys and ids being sorted, double-buffered, and how they are cut.
struct RadixState {
  std::int64_t n;
  std::int64_t threads;
  int rankBits;  // b: the rank's width in a key
  Buffer<std::uint64_t> keys, keysOut;
  Buffer<std::int32_t> order, orderOut;

  RadixState(std::int64_t count, std::int64_t threadCount, int bits)
      : n(count),
        threads(threadCount),
        rankBits(bits),
        keys(Buffer<std::uint64_t>::zeroed(count)),
        keysOut(Buffer<std::uint64_t>::zeroed(count)),
        order(Buffer<std::int32_t>::zeroed(count)),
        orderOut(Buffer<std::int32_t>::zeroed(count)) {}
  std::int64_t chunkStart(std::int64_t t) const { return t * n / threads; }
};

// Fills the keys in input order; returns how many ids each slot (bucket, or
// the last for unranked ids) holds.
std::vector<std::int64_t> makeKeys(RadixState& s, const AscendingInput& input, std::int64_t buckets,
                                   std::span<const std::uint32_t> ranks, std::span<const std::uint32_t> nameIds) {
  const std::int64_t slots = buckets + 1;
  std::vector<std::int64_t> bucketCounts(static_cast<std::size_t>(s.threads * slots), 0);
  platform::concurrentPerform(s.threads, [&](std::int64_t t) {
    std::uint64_t* key = s.keys.data();
    std::int32_t* id = s.order.data();
    // Counted locally: the threads' rows of bucketCounts share cache lines.
    std::array<std::int64_t, kMaxSlots> counts{};
    for (std::int64_t p = s.chunkStart(t), end = s.chunkStart(t + 1); p < end; ++p) {
      const std::int32_t entry = input.ids()[p];
      const std::uint8_t v = input.buckets()[p];
      const std::int64_t k = v > 0 ? v - 1 : buckets;
      const std::uint64_t rank = k < buckets ? ranks[nameIds[entry]] : 0;
      key[p] = rank | (static_cast<std::uint64_t>(k) << s.rankBits);
      id[p] = entry;
      ++counts[k];
    }
    std::copy(counts.begin(), counts.begin() + slots, bucketCounts.begin() + t * slots);
  });
  std::vector<std::int64_t> totals(static_cast<std::size_t>(slots), 0);
  for (std::int64_t t = 0; t < s.threads; ++t) {
    for (std::int64_t k = 0; k < slots; ++k) totals[k] += bucketCounts[t * slots + k];
  }
  return totals;
}

// One stable pass on the digit of `digitBits` bits at `shift`: count, turn
// counts into starting positions, scatter; the output becomes the input.
void radixPass(RadixState& s, int shift, int digitBits) {
  const std::int64_t radix = std::int64_t{1} << digitBits;
  const std::uint64_t mask = static_cast<std::uint64_t>(radix - 1);
  // One row of digit counters per thread, a cache line apart however small the radix.
  const std::int64_t row = radix + 8;
  std::vector<std::int64_t> digitCounts(static_cast<std::size_t>(s.threads * row), 0);
  platform::concurrentPerform(s.threads, [&](std::int64_t t) {
    const std::uint64_t* key = s.keys.data();
    std::int64_t* counts = digitCounts.data() + t * row;
    for (std::int64_t p = s.chunkStart(t), end = s.chunkStart(t + 1); p < end; ++p) ++counts[(key[p] >> shift) & mask];
  });
  // Starting positions: digit by digit, and within a digit thread by thread.
  std::int64_t running = 0;
  for (std::int64_t digit = 0; digit < radix; ++digit) {
    for (std::int64_t t = 0; t < s.threads; ++t) {
      std::int64_t& slot = digitCounts[t * row + digit];
      const std::int64_t here = slot;
      slot = running;
      running += here;
    }
  }
  platform::concurrentPerform(s.threads, [&](std::int64_t t) {
    const std::uint64_t* key = s.keys.data();
    const std::int32_t* id = s.order.data();
    std::uint64_t* keyOut = s.keysOut.data();
    std::int32_t* idOut = s.orderOut.data();
    std::int64_t* next = digitCounts.data() + t * row;
    for (std::int64_t p = s.chunkStart(t), end = s.chunkStart(t + 1); p < end; ++p) {
      const std::int64_t to = next[(key[p] >> shift) & mask]++;
      keyOut[to] = key[p];
      idOut[to] = id[p];
    }
  });
  std::swap(s.keys, s.keysOut);
  std::swap(s.order, s.orderOut);
}

}  // namespace

std::vector<std::vector<std::int32_t>> countingSort(std::span<const std::int32_t> ids, std::int64_t buckets,
                                                    std::span<const std::uint8_t> bucketOf,
                                                    std::span<const std::uint32_t> ranks,
                                                    std::span<const std::uint32_t> nameIds, std::int64_t rankedNames) {
  const auto n = static_cast<std::int64_t>(ids.size());
  assert(buckets + 1 <= static_cast<std::int64_t>(kMaxSlots));
  const AscendingInput input(ids, bucketOf);

  const int b = widthFor(static_cast<std::uint64_t>(rankedNames));
  const int w = b + widthFor(static_cast<std::uint64_t>(buckets));
  const int d = (w + 1) / 2;
  const std::int64_t threads =
      std::max<std::int64_t>(1, std::min<std::int64_t>(platform::activeProcessorCount(), n / kIdsPerThread));
  RadixState state(n, threads, b);
  const std::vector<std::int64_t> totals = makeKeys(state, input, buckets, ranks, nameIds);
  for (int shift = 0; shift < w; shift += d) radixPass(state, shift, d);

  std::vector<std::vector<std::int32_t>> out(static_cast<std::size_t>(buckets));
  const std::int32_t* sorted = state.order.data();
  std::int64_t at = 0;
  for (std::int64_t k = 0; k < buckets; ++k) {
    out[k].assign(sorted + at, sorted + at + totals[k]);
    at += totals[k];
  }
  return out;
}

}  // namespace sorvenix::core
