// The global name order: the name comparison, building the order from a
// snapshot, and its staleness.
#include <cassert>
#include <cstring>
#include <mutex>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

inline std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }
inline bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
inline bool isSignificant(std::uint8_t c) {
  const std::uint8_t l = lower(c);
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

// What buildNameOrder reads without the lock. The buffers share storage with
// the index's (appends beyond the captured counts do not touch what is read;
// a storage replaced by growth stays mapped while referenced); the folded
// forms are copies.
struct NameSnapshot {
  Buffer<std::uint8_t> names;
  Buffer<std::uint32_t> nameStart;
  Buffer<std::uint8_t> nameFlags;
  std::vector<std::uint8_t> unicodeFolded;
  FoldedFormMap unicodeFoldedAt;
  std::int64_t count = 0;      // names
  std::int64_t poolBytes = 0;  // bytes of `names` in use
  std::int64_t layout = 0;

  // The compared bytes of every name: the stored folded form when its flag
  // is set, else the bytes in the pool without the closing 0.
  std::vector<NameRef> references() const {
    std::vector<NameRef> refs(static_cast<std::size_t>(count));
    const std::uint8_t* pool = names.data();
    const std::uint32_t* starts = nameStart.data();
    for (std::int64_t i = 0; i < count; ++i) {
      const std::int64_t end = i + 1 < count ? static_cast<std::int64_t>(starts[i + 1]) : poolBytes;
      refs[i] = {pool + starts[i], end - starts[i] - 1};
    }
    const std::uint8_t* flags = nameFlags.data();
    for (const auto& element : unicodeFoldedAt) {
      if (element.id >= count) break;
      if (!(flags[element.id] & FileIndex::unicodeFlag)) continue;
      refs[element.id] = {unicodeFolded.data() + FoldedFormMap::offsetOf(element.value),
                          static_cast<std::int64_t>(FoldedFormMap::lengthOf(element.value))};
    }
    return refs;
  }
};

}  // namespace

std::int32_t FileIndex::compareNames(const std::uint8_t* a, std::int64_t aLength, const std::uint8_t* b,
                                     std::int64_t bLength) {
  const std::int64_t i = firstSignificant(a, aLength);
  const std::int64_t j = firstSignificant(b, bLength);
  std::int64_t k = i;
  std::int64_t m = j;
  while (k < aLength && m < bLength) {
    const std::uint8_t ca = lower(a[k]);
    const std::uint8_t cb = lower(b[m]);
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
    const std::uint8_t ca = lower(a[p]);
    const std::uint8_t cb = lower(b[p]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (aLength != bLength) return aLength < bLength ? -1 : 1;
  return 0;
}

namespace {

// The rank of every name of the snapshot: sorted by the id comparator, then
// numbered densely, one step at each name that differs from the one before.
Buffer<std::uint32_t> rankNames(const NameSnapshot& snapshot) {
  const std::int64_t n = snapshot.count;
  const std::vector<NameRef> refs = snapshot.references();
  auto compare = [&refs](std::int32_t x, std::int32_t y) {
    const NameRef& a = refs[static_cast<std::size_t>(x)];
    const NameRef& b = refs[static_cast<std::size_t>(y)];
    return FileIndex::compareNames(a.bytes, a.length, b.bytes, b.length);
  };
  std::vector<std::int32_t> ids(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) ids[i] = static_cast<std::int32_t>(i);
  FileIndex::parallelSort(std::span<std::int32_t>(ids), [&compare](std::int32_t x, std::int32_t y) {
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

}  // namespace

bool FileIndex::buildNameOrder() { return buildNameOrder({}); }

bool FileIndex::buildNameOrder(const std::function<void()>& whileSorting) {
  assert(!lock.isHeldByCurrentThread());
  Buffer<std::uint32_t> ranks;
  std::int64_t count = 0;
  std::int64_t layout = 0;
  {
    NameSnapshot snapshot;
    {
      std::lock_guard guard(lock);
      snapshot.names = names;
      snapshot.nameStart = nameStart;
      snapshot.nameFlags = nameFlags;
      snapshot.unicodeFolded = unicodeFolded;
      snapshot.unicodeFoldedAt = unicodeFoldedAt;
      snapshot.count = nameCount();
      snapshot.poolBytes = names.count();
      snapshot.layout = layoutVersion;
    }
    if (whileSorting) whileSorting();
    ranks = rankNames(snapshot);
    count = snapshot.count;
    layout = snapshot.layout;
  }  // old storages the snapshot kept mapped go here, before the heap is trimmed

  bool installed = false;
  {
    std::lock_guard guard(lock);
    if (layoutVersion == layout) {
      nameRank = std::move(ranks);
      rankedNames = count;
      installed = true;
    }
  }
  // Outside the lock: trimming the heap can take milliseconds.
  if (installed) releaseFreeMemory();
  return installed;
}

bool FileIndex::nameOrderIsStale() const {
  if (rankedNames == 0) return true;
  const std::int64_t total = nameCount();
  const std::int64_t limit = total < 1'000'000 ? 10'000 : total / 100;
  return total - rankedNames > limit;
}

}  // namespace sorvenix::core
