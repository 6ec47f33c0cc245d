// The global name order: the name comparison, ranking every name of a
// snapshot, carrying ranks across a compaction, and when an order is stale.
#include "SorvenixCore/order/NameOrder.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/base/ParallelSort.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

namespace {

inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
inline bool isSignificant(std::uint8_t c) {
  const std::uint8_t l = lowerASCII(c);
  return (l >= 'a' && l <= 'z') || c >= 0x80 || isDigit(c);
}

std::int64_t firstSignificant(const std::uint8_t* s, std::int64_t length) {
  for (std::int64_t i = 0; i < length; ++i) {
    if (isSignificant(s[i])) return i;
  }
  return 0;
}

// The bytes of one name as the order compares them.
struct NameRef {
  const std::uint8_t* bytes;
  std::int64_t length;
};

// The compared bytes of every name of the snapshot: the stored folded form
// when its flag is set, else the bytes in the pool without the closing 0.
std::vector<NameRef> referencesOf(const NameSnapshot& snapshot) {
  const std::int64_t count = snapshot.count;
  std::vector<NameRef> refs(static_cast<std::size_t>(count));
  const std::uint8_t* pool = snapshot.names.data();
  const std::uint32_t* starts = snapshot.nameStart.data();
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t end = i + 1 < count ? static_cast<std::int64_t>(starts[i + 1]) : snapshot.poolBytes;
    refs[i] = {pool + starts[i], end - starts[i] - 1};
  }
  const std::uint8_t* flags = snapshot.nameFlags.data();
  for (const auto& element : snapshot.unicodeFoldedAt) {
    if (element.id >= count) break;
    if (!(flags[element.id] & unicodeFlag)) continue;
    refs[element.id] = {snapshot.unicodeFolded.data() + FoldedFormMap::offsetOf(element.value),
                        static_cast<std::int64_t>(FoldedFormMap::lengthOf(element.value))};
  }
  return refs;
}

}  // namespace

std::int32_t compareNames(const std::uint8_t* a, std::int64_t aLength, const std::uint8_t* b, std::int64_t bLength) {
  const std::int64_t i = firstSignificant(a, aLength);
  const std::int64_t j = firstSignificant(b, bLength);
  std::int64_t k = i;
  std::int64_t m = j;
  while (k < aLength && m < bLength) {
    const std::uint8_t ca = lowerASCII(a[k]);
    const std::uint8_t cb = lowerASCII(b[m]);
    if (!(isDigit(ca) && isDigit(cb))) {
      if (ca != cb) return ca < cb ? -1 : 1;
      ++k;
      ++m;
      continue;
    }
    // Numbers compare by value: without leading zeros, a shorter run is smaller.
    while (k < aLength && a[k] == '0') ++k;
    while (m < bLength && b[m] == '0') ++m;
    std::int64_t aEnd = k;
    std::int64_t bEnd = m;
    while (aEnd < aLength && isDigit(a[aEnd])) ++aEnd;
    while (bEnd < bLength && isDigit(b[bEnd])) ++bEnd;
    if (aEnd - k != bEnd - m) return aEnd - k < bEnd - m ? -1 : 1;
    if (const int r = std::memcmp(a + k, b + m, static_cast<std::size_t>(aEnd - k)); r != 0) return r;
    k = aEnd;
    m = bEnd;
  }
  const std::int64_t aLeft = aLength - k;
  const std::int64_t bLeft = bLength - m;
  if (aLeft != bLeft) return aLeft < bLeft ? -1 : 1;
  if (i != j) return i < j ? -1 : 1;
  // Equal so far: leading zeros and skipped bytes decide, byte by byte.
  const std::int64_t common = std::min(aLength, bLength);
  for (std::int64_t p = 0; p < common; ++p) {
    const std::uint8_t ca = lowerASCII(a[p]);
    const std::uint8_t cb = lowerASCII(b[p]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return 0;
}

// The rank of every name of the snapshot: sorted by the id comparator, then
// numbered densely, one step at each name that differs from the one before.
Buffer<std::uint32_t> rankNames(const NameSnapshot& snapshot) {
  const std::int64_t n = snapshot.count;
  const std::vector<NameRef> refs = referencesOf(snapshot);
  auto compare = [&refs](std::int32_t x, std::int32_t y) {
    const NameRef& a = refs[static_cast<std::size_t>(x)];
    const NameRef& b = refs[static_cast<std::size_t>(y)];
    return compareNames(a.bytes, a.length, b.bytes, b.length);
  };
  std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) ids[i] = static_cast<std::int32_t>(i);
  parallelSortIds(std::span<std::int32_t>(ids), [&compare](std::int32_t x, std::int32_t y) {
    const std::int32_t c = compare(x, y);
    return c < 0 || (c == 0 && x < y);
  });

  // The comparisons (cache misses in the pool) run in parallel chunks; then
  // each chunk numbers its names from the steps of the chunks before it.
  Buffer<std::uint32_t> ranks = Buffer<std::uint32_t>::zeroed(n);
  std::vector<std::uint8_t> steps(static_cast<std::size_t>(n), 0);
  const std::int64_t chunks = n >= kParallelSortMinimum ? platform::activeProcessorCount() : 1;
  std::vector<std::uint32_t> stepsBefore(static_cast<std::size_t>(chunks + 1), 0);
  auto chunkStart = [n, chunks](std::int64_t c) { return c * n / chunks; };
  platform::concurrentPerform(chunks, [&](std::int64_t c) {
    std::uint32_t taken = 0;
    for (std::int64_t p = std::max<std::int64_t>(1, chunkStart(c)), end = chunkStart(c + 1); p < end; ++p) {
      steps[p] = compare(ids[p - 1], ids[p]) != 0;
      taken += steps[p];
    }
    stepsBefore[c + 1] = taken;
  });
  for (std::int64_t c = 0; c < chunks; ++c) stepsBefore[c + 1] += stepsBefore[c];
  platform::concurrentPerform(chunks, [&](std::int64_t c) {
    std::uint32_t rank = stepsBefore[c];
    for (std::int64_t p = chunkStart(c), end = chunkStart(c + 1); p < end; ++p) {
      rank += steps[p];
      ranks[ids[p]] = rank;
    }
  });
  return ranks;
}

Buffer<std::uint32_t> remapRanks(std::span<const std::uint32_t> ranks, std::span<const std::uint32_t> map) {
  struct Ranked {
    std::uint32_t rank;
    std::uint32_t name;
  };
  std::vector<Ranked> pairs;
  const std::size_t limit = std::min(ranks.size(), map.size());
  pairs.reserve(limit);
  for (std::size_t i = 0; i < limit; ++i) {
    if (map[i] != kDroppedName) pairs.push_back({ranks[i], map[i]});
  }
  std::sort(pairs.begin(), pairs.end(),
            [](const Ranked& a, const Ranked& b) { return a.rank != b.rank ? a.rank < b.rank : a.name < b.name; });

  // Ranks are by new name id; survivors of ranked names are exactly the new
  // names 0 ..< pairs.size(), because kept names keep their order.
  Buffer<std::uint32_t> remapped = Buffer<std::uint32_t>::zeroed(static_cast<std::int64_t>(pairs.size()));
  std::uint32_t rank = 0;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    if (k > 0 && pairs[k].rank != pairs[k - 1].rank) ++rank;
    assert(pairs[k].name < remapped.count());
    if (pairs[k].name < remapped.count()) remapped[pairs[k].name] = rank;
  }
  return remapped;
}

bool nameOrderIsStale(std::int64_t names, std::int64_t ranked) {
  if (ranked == 0) return true;
  const std::int64_t limit = names < 1'000'000 ? 10'000 : names / 100;
  return names - ranked > limit;
}

}  // namespace sorvenix::core
