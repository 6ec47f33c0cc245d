#include "SorvenixCore/indexfile/IndexFileChecks.hpp"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SorvenixCore/store/Entries.hpp"
#include "SorvenixCore/store/FoldedFormMap.hpp"

namespace sorvenix::core {

namespace {

constexpr std::int64_t kMaxIds = std::numeric_limits<std::int32_t>::max();         // ids are Int32
constexpr std::int64_t kMaxPoolBytes = std::numeric_limits<std::uint32_t>::max();  // offsets are UInt32

// Calls zero(z) for each 0 byte z of p[first, end), in order, until it
// returns false; returns whether none did.
template <typename Zero>
bool eachZero(const std::uint8_t* p, std::int64_t first, std::int64_t end, Zero&& zero) {
  std::int64_t i = first;
#if defined(__SSE2__)
  const __m128i none = _mm_setzero_si128();
  for (; i + 16 <= end; i += 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), none)));
    for (; mask != 0; mask &= mask - 1) {
      if (!zero(i + __builtin_ctz(mask))) return false;
    }
  }
#endif
  for (; i < end; ++i) {
    if (p[i] == 0 && !zero(i)) return false;
  }
  return true;
}

}  // namespace

bool countsAgree(const IndexFileSections& s) {
  const std::int64_t nameCount = s.nameStart.count();
  const std::int64_t entries = s.nameId.count();
  if (s.foldedKeys.size() != s.foldedValues.size()) return false;
  if (nameCount == 0 || nameCount > kMaxIds || s.nameFlags.count() != nameCount) return false;
  if (entries == 0 || entries > kMaxIds || s.parent.count() != entries || s.flags.count() != entries) return false;
  return s.names.count() > 0 && s.names.count() <= kMaxPoolBytes &&
         static_cast<std::int64_t>(s.unicodeFolded.size()) <= kMaxPoolBytes;
}

bool startsRise(const std::uint32_t* starts, std::int64_t first, std::int64_t end, std::int64_t poolBytes) {
  if (first >= end) return true;
  const auto pool = static_cast<std::uint64_t>(poolBytes);
  bool bad = starts[first] >= pool;
  for (std::int64_t i = first + 1; i < end; ++i) bad |= (starts[i] <= starts[i - 1]) | (starts[i] >= pool);
  return !bad;
}

bool namesEndIn(const std::uint8_t* pool, std::int64_t poolBytes, std::span<const std::uint32_t> starts,
                std::int64_t first, std::int64_t end) {
  const auto n = starts.size();
  // The next name to begin after `first`: the bytes before it lie in an
  // earlier piece.
  auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint64_t>(first),
                                                     [](std::uint64_t at, std::uint32_t start) { return at < start; }) -
                                    starts.begin());
  const bool ends = eachZero(pool, first, end, [&](std::int64_t z) {
    if (z == poolBytes - 1) return k == n;  // the last name's end
    if (k == n || starts[k] != static_cast<std::uint64_t>(z + 1)) return false;
    ++k;
    return true;
  });
  return ends && (k == n || starts[k] > static_cast<std::uint64_t>(end));
}

bool allBelow(const std::uint32_t* values, std::int64_t first, std::int64_t end, std::uint64_t limit) {
  bool bad = false;
  for (std::int64_t i = first; i < end; ++i) bad |= values[i] >= limit;
  return !bad;
}

bool parentsComeFirst(const std::int32_t* parents, std::int64_t first, std::int64_t end) {
  bool bad = false;
  // A negative parent wraps to a large unsigned value.
  for (std::int64_t i = std::max<std::int64_t>(first, 1); i < end; ++i) {
    bad |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(parents[i])) >= static_cast<std::uint64_t>(i);
  }
  return !bad;
}

FlagCounts clearBoostsCounting(std::uint8_t* flags, std::int64_t first, std::int64_t end) {
  constexpr auto keep = static_cast<std::uint8_t>(~boostFlag);
  FlagCounts counts;
  std::int64_t i = first;
#if defined(__SSE2__)
  // Each lane that counts gives a 1; psadbw sums the lanes into two 64-bit
  // halves.
  const __m128i none = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i kept = _mm_set1_epi8(static_cast<char>(keep));
  const __m128i deleted = _mm_set1_epi8(static_cast<char>(deletedFlag));
  const __m128i kind = _mm_set1_epi8(static_cast<char>(dirFlag | deletedFlag));
  const __m128i folder = _mm_set1_epi8(static_cast<char>(dirFlag));
  __m128i deletedSums = none;
  __m128i folderSums = none;
  for (; i + 16 <= end; i += 16) {
    auto* at = reinterpret_cast<__m128i*>(flags + i);
    const __m128i bytes = _mm_and_si128(_mm_loadu_si128(at), kept);
    _mm_storeu_si128(at, bytes);
    const __m128i isDeleted = _mm_and_si128(_mm_srli_epi16(_mm_and_si128(bytes, deleted), 1), one);
    const __m128i isFolder = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(bytes, kind), folder), one);
    deletedSums = _mm_add_epi64(deletedSums, _mm_sad_epu8(isDeleted, none));
    folderSums = _mm_add_epi64(folderSums, _mm_sad_epu8(isFolder, none));
  }
  std::int64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), deletedSums);
  counts.deleted = halves[0] + halves[1];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), folderSums);
  counts.liveFolders = halves[0] + halves[1];
#endif
  for (; i < end; ++i) {
    const std::uint8_t f = flags[i] & keep;
    flags[i] = f;
    counts.deleted += (f & deletedFlag) != 0;
    counts.liveFolders += (f & (dirFlag | deletedFlag)) == dirFlag;
  }
  return counts;
}

bool startsRiseAcross(std::span<const std::uint32_t> starts, std::int64_t step) {
  const auto n = static_cast<std::int64_t>(starts.size());
  for (std::int64_t i = step; i < n; i += step) {
    if (starts[static_cast<std::size_t>(i)] <= starts[static_cast<std::size_t>(i - 1)]) return false;
  }
  return true;
}

bool edgesHold(const IndexFileSections& s) {
  return s.nameStart[0] == 0 && s.names[s.names.count() - 1] == 0 && s.parent[0] == -1;
}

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

}  // namespace sorvenix::core
