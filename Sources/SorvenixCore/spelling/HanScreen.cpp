#include "SorvenixCore/spelling/HanScreen.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/base/SearchLoops.hpp"

namespace sorvenix::core {

std::size_t nextHanLeadByte(const std::uint8_t* bytes, std::size_t from, std::size_t end) {
  std::size_t i = from;
#if defined(__SSE2__)
  // b - 0xE3 (wrapping) is at most 6 exactly for the lead bytes; a saturating
  // subtraction of 6 leaves 0 for those.
  const __m128i base = _mm_set1_epi8(static_cast<char>(0xE3));
  const __m128i span = _mm_set1_epi8(0xE9 - 0xE3);
  const __m128i zero = _mm_setzero_si128();
  auto leads = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, base), span), zero);
  };
  // Most of a pool is ASCII: 64 bytes are screened before any is looked at.
  for (; i + 64 <= end; i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(leads(i), leads(i + 16)), _mm_or_si128(leads(i + 32), leads(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
  }
  for (; i + 16 <= end; i += 16) {
    if (const int mask = _mm_movemask_epi8(leads(i)); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#else
  // Eight bytes without a high bit hold no lead byte.
  for (; i + 8 <= end; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if ((word & 0x8080808080808080ull) == 0) continue;
    for (std::size_t k = 0; k < 8; ++k) {
      if (isHanLeadByte(bytes[i + k])) return i + k;
    }
  }
#endif
  for (; i < end; ++i) {
    if (isHanLeadByte(bytes[i])) return i;
  }
  return end;
}

bool mayHoldHan(std::string_view name) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] >= 0xEF) return true;
    if (!isHanLeadByte(b[i]) || i + 1 == n) continue;
    const std::uint8_t next = b[i + 1];
    // U+3000...U+33FF (E3 80...E3 8F) and U+4DC0...U+4DFF (E4 B7) are not Han.
    if ((b[i] == 0xE3 && next < 0x90) || (b[i] == 0xE4 && next == 0xB7)) continue;
    return true;
  }
  return false;
}

// The pool is screened, not name by name: the names are back to back, so one
// scan finds the next lead byte and the name holding it is looked up; each
// chunk of whole names gathers its own ids.
std::vector<std::uint32_t> namesToSpell(const std::uint8_t* pool, std::int64_t poolBytes,
                                        std::span<const std::uint32_t> starts, std::int64_t firstName) {
  const auto nameTotal = static_cast<std::int64_t>(starts.size());
  const std::int64_t from = starts[static_cast<std::size_t>(firstName)];
  const std::vector<std::int64_t> bounds =
      poolChunkBoundaries(pool + from, poolBytes - from, platform::activeProcessorCount());
  std::vector<PerChunk<std::vector<std::uint32_t>>> found(bounds.size() - 1);
  platform::concurrentPerform(static_cast<std::int64_t>(found.size()), [&](std::int64_t chunk) {
    const auto c = static_cast<std::size_t>(chunk);
    const auto end = static_cast<std::size_t>(from + bounds[c + 1]);
    auto at = static_cast<std::size_t>(from + bounds[c]);
    std::int64_t name = firstName;
    while ((at = nextHanLeadByte(pool, at, end)) < end) {
      name = nameHolding(starts, name, static_cast<std::int64_t>(at));
      const std::size_t start = starts[static_cast<std::size_t>(name)];
      const std::size_t next =
          name + 1 < nameTotal ? starts[static_cast<std::size_t>(name + 1)] : static_cast<std::size_t>(poolBytes);
      const std::string_view text(reinterpret_cast<const char*>(pool) + start, next - 1 - start);
      if (mayHoldHan(text)) found[c].value.push_back(static_cast<std::uint32_t>(name));
      at = next;
    }
  });
  std::vector<std::uint32_t> ids;
  for (const auto& part : found) ids.insert(ids.end(), part.value.begin(), part.value.end());
  return ids;
}

}  // namespace sorvenix::core
