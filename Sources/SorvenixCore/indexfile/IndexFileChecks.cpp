#include "SorvenixCore/indexfile/IndexFileChecks.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "SorvenixCore/store/Entries.hpp"
#include "SorvenixCore/store/FoldedFormMap.hpp"

namespace sorvenix::core {

namespace {

constexpr std::int64_t kMaxIds = std::numeric_limits<std::int32_t>::max();        // ids are Int32
constexpr std::int64_t kMaxPoolBytes = std::numeric_limits<std::uint32_t>::max();  // offsets are UInt32
// Elements per chunk of a parallel pass.
constexpr std::int64_t kChunk = std::int64_t{1} << 18;

// Whether test(from, to) holds for every chunk [from, to) of [first, end).
template <typename Test>
bool everyChunk(std::int64_t first, std::int64_t end, Test&& test) {
  if (end <= first) return true;
  const std::int64_t chunks = (end - first + kChunk - 1) / kChunk;
  std::atomic<bool> failed{false};
  platform::concurrentPerform(chunks, [&](std::int64_t c) {
    if (failed.load(std::memory_order_relaxed)) return;
    const std::int64_t from = first + c * kChunk;
    if (!test(from, std::min(end, from + kChunk))) failed.store(true, std::memory_order_relaxed);
  });
  return !failed.load();
}

// Sum of value(from, to) over the chunks of [0, end).
template <typename Value>
std::int64_t sumOfChunks(std::int64_t end, Value&& value) {
  constexpr std::int64_t chunk = kChunk;
  const std::int64_t chunks = (end + chunk - 1) / chunk;
  std::atomic<std::int64_t> sum{0};
  platform::concurrentPerform(chunks, [&](std::int64_t c) {
    const std::int64_t from = c * chunk;
    sum.fetch_add(value(from, std::min(end, from + chunk)), std::memory_order_relaxed);
  });
  return sum.load();
}

// Name offsets start at 0 and rise; every name ends with its 0 byte and holds
// no other.
bool namesAreSound(const IndexFileSections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::int64_t poolBytes = s.names.count();
  if (poolBytes == 0 || poolBytes > kMaxPoolBytes || s.nameStart[0] != 0) return false;
  const std::uint32_t* start = s.nameStart.data();
  const std::uint8_t* pool = s.names.data();
  if (pool[poolBytes - 1] != 0) return false;
  const bool rising = everyChunk(1, nameCount, [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = from; i < to; ++i) {
      const std::uint32_t at = start[i];
      if (at <= start[i - 1] || at >= poolBytes || pool[at - 1] != 0) return false;
    }
    return true;
  });
  // One 0 byte per name, and each name's last byte is one: none inside a name.
  return rising && sumOfChunks(poolBytes, [&](std::int64_t from, std::int64_t to) {
           return zeroBytes(pool + from, to - from);
         }) == nameCount;
}

// Entry 0 is the root; every other entry's parent comes before it.
bool entriesAreSound(const IndexFileSections& s) {
  const std::uint32_t nameCount = static_cast<std::uint32_t>(s.nameStart.count());
  const std::uint32_t* nameId = s.nameId.data();
  const std::int32_t* parent = s.parent.data();
  if (parent[0] != -1 || nameId[0] >= nameCount) return false;
  return everyChunk(1, s.nameId.count(), [&](std::int64_t from, std::int64_t to) {
    bool bad = false;
    for (std::int64_t i = from; i < to; ++i) {
      // A negative parent wraps to a large unsigned value.
      bad |= (nameId[i] >= nameCount) | (static_cast<std::uint32_t>(parent[i]) >= static_cast<std::uint64_t>(i));
    }
    return !bad;
  });
}

// Keys are name ids, once each; values lie inside the folded-form pool.
// Keys arrive sorted from save; any other order is sorted here.
bool foldedFormsAreSound(IndexFileSections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::uint64_t pool = s.unicodeFolded.size();
  auto& keys = s.foldedKeys;
  auto& values = s.foldedValues;
  if (!std::is_sorted(keys.begin(), keys.end())) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::int32_t> k(keys.size());
    std::vector<std::uint64_t> v(values.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      k[i] = keys[order[i]];
      v[i] = values[order[i]];
    }
    keys.swap(k);
    values.swap(v);
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] < 0 || keys[i] >= nameCount || (i > 0 && keys[i] == keys[i - 1])) return false;
    const std::uint64_t offset = FoldedFormMap::offsetOf(values[i]);
    const std::uint64_t length = FoldedFormMap::lengthOf(values[i]);
    if (offset > pool || length > pool - offset) return false;
  }
  return true;
}

}  // namespace

std::int64_t zeroBytes(const std::uint8_t* p, std::int64_t n) {
  std::int64_t zeros = 0;
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Each 0 byte gives a 1 in its lane; psadbw sums the lanes into two 64-bit
  // halves.
  const __m128i none = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = none;
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(bytes, none), one), none));
  }
  std::int64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  zeros = halves[0] + halves[1];
#endif
  for (; i < n; ++i) zeros += p[i] == 0;
  return zeros;
}

bool isConsistent(IndexFileSections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::int64_t entries = s.nameId.count();
  if (s.foldedKeys.size() != s.foldedValues.size()) return false;
  if (nameCount == 0 || nameCount > kMaxIds || s.nameFlags.count() != nameCount) return false;
  if (entries == 0 || entries > kMaxIds || s.parent.count() != entries || s.flags.count() != entries) return false;
  if (static_cast<std::int64_t>(s.unicodeFolded.size()) > kMaxPoolBytes) return false;
  return namesAreSound(s) && entriesAreSound(s) && foldedFormsAreSound(s);
}

bool ranksAreSound(std::span<const std::uint32_t> ranks, std::int64_t nameCount) {
  const auto n = static_cast<std::int64_t>(ranks.size());
  if (n > nameCount) return false;
  // Ranks are dense among the ranked names.
  return everyChunk(0, n, [&](std::int64_t from, std::int64_t to) {
    bool bad = false;
    for (std::int64_t i = from; i < to; ++i) bad |= ranks[static_cast<std::size_t>(i)] >= static_cast<std::uint64_t>(n);
    return !bad;
  });
}

std::int64_t clearBoostsCountingDeleted(std::span<std::uint8_t> flags) {
  constexpr std::uint8_t boost = core::boostFlag;
  constexpr std::uint8_t deleted = core::deletedFlag;
  std::uint8_t* p = flags.data();
  return sumOfChunks(static_cast<std::int64_t>(flags.size()), [&](std::int64_t from, std::int64_t to) {
    std::int64_t count = 0;
    for (std::int64_t i = from; i < to; ++i) {
      p[i] &= static_cast<std::uint8_t>(~boost);
      count += (p[i] & deleted) != 0;
    }
    return count;
  });
}

}  // namespace sorvenix::core
