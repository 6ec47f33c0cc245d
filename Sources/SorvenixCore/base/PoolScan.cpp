#include "SorvenixCore/base/PoolScan.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

inline bool isLowerLetter(std::uint8_t b) { return b >= 'a' && b <= 'z'; }


}  // namespace

std::optional<std::int64_t> findInPool(std::span<const std::uint8_t> needle, const std::uint8_t* pool,
                                       std::int64_t from, std::int64_t to, std::int64_t total) {
  const auto m = static_cast<std::int64_t>(needle.size());
  if (m == 0) return std::nullopt;
  const std::uint8_t first = needle[0];
  const std::uint8_t last = needle[static_cast<std::size_t>(m - 1)];

  if (m == 1 && !isLowerLetter(first)) {
    const std::int64_t end = std::min(to, total);
    if (from >= end) return std::nullopt;
    const void* hit = std::memchr(pool + from, first, static_cast<std::size_t>(end - from));
    if (!hit) return std::nullopt;
    return static_cast<const std::uint8_t*>(hit) - pool;
  }

  // Both cases of a letter pass the or-mask, and nothing else does.
  const __m128i firstByte = _mm_set1_epi8(static_cast<char>(first));
  const __m128i lastByte = _mm_set1_epi8(static_cast<char>(last));
  const __m128i firstMask = _mm_set1_epi8(isLowerLetter(first) ? 0x20 : 0);
  const __m128i lastMask = _mm_set1_epi8(isLowerLetter(last) ? 0x20 : 0);
  while (from < to && from + m + 15 <= total) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + from)), firstMask);
    const __m128i b =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + from + m - 1)), lastMask);
    auto bits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstByte), _mm_cmpeq_epi8(b, lastByte))));
    while (bits != 0) {
      const std::int64_t p = from + __builtin_ctz(bits);
      if (p >= to) return std::nullopt;
      if (equalsLoweredASCII(pool + p, needle.data(), static_cast<std::size_t>(m))) return p;
      bits &= bits - 1;
    }
    from += 16;
  }
  for (std::int64_t p = from; p < to && p + m <= total; ++p) {
    if (equalsLoweredASCII(pool + p, needle.data(), static_cast<std::size_t>(m))) return p;
  }
  return std::nullopt;
}

std::vector<std::int64_t> poolChunkBoundaries(const std::uint8_t* pool, std::int64_t poolBytes, int processors) {
  constexpr std::int64_t chunkBytes = 1 << 20;
  const std::int64_t count =
      poolBytes < chunkBytes ? 1 : std::max<std::int64_t>(1, std::min<std::int64_t>(4 * std::max(1, processors),
                                                                                     poolBytes / chunkBytes));
  std::vector<std::int64_t> bounds(static_cast<std::size_t>(count + 1));
  bounds[0] = 0;
  for (std::int64_t i = 1; i < count; ++i) {
    // 128-bit product: the pool may approach 4 GiB and count is small, but keep it exact.
    std::int64_t b = static_cast<std::int64_t>(static_cast<__int128>(poolBytes) * i / count);
    while (b < poolBytes && pool[b - 1] != 0) ++b;
    bounds[static_cast<std::size_t>(i)] = std::max(b, bounds[static_cast<std::size_t>(i - 1)]);
  }
  bounds[static_cast<std::size_t>(count)] = poolBytes;
  return bounds;
}

}  // namespace sorvenix::core
