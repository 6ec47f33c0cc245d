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

#if defined(__SSE2__)
// SSE2 compares 32-bit lanes as signed only; flipping the top bit of both
// sides turns unsigned order into signed order.
inline __m128i flipped(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi32(std::numeric_limits<std::int32_t>::min())); }

// The lanes where a < b, both flipped.
inline __m128i below(__m128i a, __m128i b) { return _mm_cmplt_epi32(a, b); }
#endif

// Whether every element i of [first, end) is sound: four at a time, from
// i = first, by allSound(i) (a mask with all bits set in the lanes of sound
// elements), the rest by sound(i). Branch-free within each, so a file's
// contents cost no mispredicted branches.
template <typename Four, typename One>
bool everyElement(std::int64_t first, std::int64_t end, Four&& allSound, One&& sound) {
  std::int64_t i = first;
#if defined(__SSE2__)
  __m128i all = _mm_set1_epi32(-1);
  for (; i + 4 <= end; i += 4) all = _mm_and_si128(all, allSound(i));
  if (_mm_movemask_epi8(all) != 0xFFFF) return false;
#endif
  bool each = true;
  for (; i < end; ++i) each &= sound(i);
  return each;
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
  if (starts[first] >= pool) return false;
#if defined(__SSE2__)
  const __m128i limit = flipped(_mm_set1_epi32(static_cast<std::int32_t>(pool)));
  const auto allSound = [&](std::int64_t i) {
    const __m128i now = flipped(_mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + i)));
    const __m128i before = flipped(_mm_loadu_si128(reinterpret_cast<const __m128i*>(starts + i - 1)));
    return _mm_and_si128(below(before, now), below(now, limit));
  };
#else
  const auto allSound = [](std::int64_t) { return 0; };
#endif
  return everyElement(first + 1, end, allSound,
                      [&](std::int64_t i) { return (starts[i] > starts[i - 1]) & (starts[i] < pool); });
}

std::int64_t zeroBytes(const std::uint8_t* p, std::int64_t first, std::int64_t end) {
  std::int64_t zeros = 0;
  std::int64_t i = first;
#if defined(__SSE2__)
  // Each 0 byte gives a 1 in its lane; psadbw sums the lanes into two 64-bit
  // halves.
  const __m128i none = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  __m128i sums = none;
  for (; i + 16 <= end; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(bytes, none), one), none));
  }
  std::int64_t halves[2];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), sums);
  zeros = halves[0] + halves[1];
#endif
  for (; i < end; ++i) zeros += p[i] == 0;
  return zeros;
}

bool namesEndIn(const std::uint8_t* pool, std::int64_t poolBytes, std::span<const std::uint32_t> starts,
                std::int64_t first, std::int64_t end) {
  // The names that begin in (first, end]: each needs its 0 byte before it,
  // in this piece.
  const auto beginningAfter = [&](std::int64_t at) {
    return std::upper_bound(starts.begin(), starts.end(), static_cast<std::uint64_t>(at),
                            [](std::uint64_t a, std::uint32_t start) { return a < start; }) -
           starts.begin();
  };
  const std::int64_t from = beginningAfter(first);
  const std::int64_t to = beginningAfter(end);
  if (to < from) return false;  // offsets out of order
  // Looked at without a branch per name; an offset outside the piece (only
  // when they are out of order) reads the piece's last byte instead.
  const auto bytes = static_cast<std::uint64_t>(end - first);
  bool outside = false;
  std::uint8_t ends = 0;
  for (std::int64_t k = from; k < to; ++k) {
    const std::uint64_t at = std::uint64_t{starts[static_cast<std::size_t>(k)]} - 1 - static_cast<std::uint64_t>(first);
    outside |= at >= bytes;
    ends |= pool[first + static_cast<std::int64_t>(std::min(at, bytes - 1))];
  }
  // Every one of those bytes is 0. The piece holds no other 0 byte but the
  // pool's last when the counts agree.
  const std::int64_t expected = (to - from) + (first < poolBytes && poolBytes <= end ? 1 : 0);
  return !outside && ends == 0 && zeroBytes(pool, first, end) == expected;
}

bool allBelow(const std::uint32_t* values, std::int64_t first, std::int64_t end, std::uint64_t limit) {
  if (limit > std::numeric_limits<std::uint32_t>::max()) return true;
#if defined(__SSE2__)
  const __m128i top = flipped(_mm_set1_epi32(static_cast<std::int32_t>(limit)));
  const auto allSound = [&](std::int64_t i) {
    return below(flipped(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i))), top);
  };
#else
  const auto allSound = [](std::int64_t) { return 0; };
#endif
  return everyElement(first, end, allSound, [&](std::int64_t i) { return values[i] < limit; });
}

bool parentsComeFirst(const std::int32_t* parents, std::int64_t first, std::int64_t end) {
  // Entry 0 is left to edgesHold. A negative parent, seen unsigned, is above
  // every id.
  first = std::max<std::int64_t>(first, 1);
#if defined(__SSE2__)
  const auto allSound = [&](std::int64_t i) {
    // Ids are below 2^31, so i + 3 fits a lane.
    const __m128i ids = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(i)), _mm_setr_epi32(0, 1, 2, 3));
    return below(flipped(_mm_loadu_si128(reinterpret_cast<const __m128i*>(parents + i))), flipped(ids));
  };
#else
  const auto allSound = [](std::int64_t) { return 0; };
#endif
  return everyElement(first, end, allSound, [&](std::int64_t i) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(parents[i])) < static_cast<std::uint64_t>(i);
  });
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
