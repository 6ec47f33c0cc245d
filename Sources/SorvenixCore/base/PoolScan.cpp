#include "SorvenixCore/base/PoolScan.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <cstring>

#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

// How common a byte of a folded needle is in file names, higher commoner: a
// guess from ordinary trees. Bytes not listed (other punctuation, UTF-8) count
// as rare.
constexpr std::array<std::uint8_t, 256> byteCommonness = [] {
  std::array<std::uint8_t, 256> rank{};
  constexpr std::string_view commonestLast = "qzj~#@$+,97856=4wyvkx3f0bh21gu_-mdpclnorsit.ae";
  for (std::size_t i = 0; i < commonestLast.size(); ++i) {
    rank[static_cast<std::uint8_t>(commonestLast[i])] = static_cast<std::uint8_t>(i + 1);
  }
  return rank;
}();

// The two needle positions whose bytes the vector loop tests: the rarest
// byte, and the rarest of the bytes that differ from it (the same position
// when every byte is the same). Tests on rare bytes let few candidates
// through to the full comparison.
std::pair<std::int64_t, std::int64_t> filterPositions(std::span<const std::uint8_t> needle) {
  const auto rarer = [&](std::size_t a, std::size_t b) {
    return byteCommonness[needle[a]] < byteCommonness[needle[b]];
  };
  std::size_t first = 0;
  for (std::size_t i = 1; i < needle.size(); ++i) {
    if (rarer(i, first)) first = i;
  }
  std::size_t second = first;
  for (std::size_t i = 0; i < needle.size(); ++i) {
    if (needle[i] == needle[first]) continue;
    if (second == first || rarer(i, second)) second = i;
  }
  if (second == first && needle.size() > 1) second = first == 0 ? needle.size() - 1 : 0;
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(second)};
}

}  // namespace

std::optional<std::int64_t> findInPool(std::span<const std::uint8_t> needle, const std::uint8_t* pool,
                                       std::int64_t from, std::int64_t to, std::int64_t total) {
  const auto m = static_cast<std::int64_t>(needle.size());
  if (m == 0) return std::nullopt;
  const std::uint8_t first = needle[0];

  if (m == 1 && !isLowerASCII(first)) {
    const std::int64_t end = std::min(to, total);
    if (from >= end) return std::nullopt;
    const void* hit = std::memchr(pool + from, first, static_cast<std::size_t>(end - from));
    if (!hit) return std::nullopt;
    return static_cast<const std::uint8_t*>(hit) - pool;
  }

  // A name shorter than a vector step goes straight to the byte loop, without
  // choosing the bytes to test.
  if (from < to && from + m + 15 <= total) {
    // Both cases of a letter pass the or-mask, and nothing else does. Both
    // tested positions lie within the needle, so a load at either stays below
    // from + m + 15.
    const auto [i, k] = filterPositions(needle);
    const std::uint8_t iByte = needle[static_cast<std::size_t>(i)];
    const std::uint8_t kByte = needle[static_cast<std::size_t>(k)];
    const __m128i iWanted = _mm_set1_epi8(static_cast<char>(iByte));
    const __m128i kWanted = _mm_set1_epi8(static_cast<char>(kByte));
    const __m128i iMask = _mm_set1_epi8(isLowerASCII(iByte) ? 0x20 : 0);
    const __m128i kMask = _mm_set1_epi8(isLowerASCII(kByte) ? 0x20 : 0);
    while (from < to && from + m + 15 <= total) {
      const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + from + i)), iMask);
      const __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pool + from + k)), kMask);
      auto bits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, iWanted), _mm_cmpeq_epi8(b, kWanted))));
      while (bits != 0) {
        const std::int64_t p = from + __builtin_ctz(bits);
        if (p >= to) return std::nullopt;
        if (equalsLoweredASCII(pool + p, needle.data(), static_cast<std::size_t>(m))) return p;
        bits &= bits - 1;
      }
      from += 16;
    }
  }
  for (std::int64_t p = from; p < to && p + m <= total; ++p) {
    if (equalsLoweredASCII(pool + p, needle.data(), static_cast<std::size_t>(m))) return p;
  }
  return std::nullopt;
}

std::vector<std::int64_t> poolChunkBoundaries(const std::uint8_t* pool, std::int64_t poolBytes, int processors) {
  constexpr std::int64_t chunkBytes = 1 << 20;
  const std::int64_t count =
      poolBytes < chunkBytes
          ? 1
          : std::max<std::int64_t>(1, std::min<std::int64_t>(4 * std::max(1, processors), poolBytes / chunkBytes));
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
