// Screening names for Han ideographs before they are spelled: the byte-level
// tests that let the romanized spellings (SpelledNames) decode only the few
// names that can have a spelling.
//
// A spelling needs a Han ideograph (U+3400...U+4DBF, U+4E00...U+9FFF) at the
// start of a character of the name once it is composed (NFC). In UTF-8 such
// an ideograph starts with a byte 0xE3...0xE9; composition makes one only
// out of a CJK compatibility ideograph (U+F900...U+FAFF,
// U+2F800...U+2FA1F), whose first byte is 0xEF or 0xF0.
//
// Threads: pure functions; namesToSpell runs its chunks on the compute pool,
// and the pool must not change meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace sorvenix::core {

// Whether b is one of 0xE3...0xE9, the UTF-8 lead bytes of U+3000...U+9FFF.
inline bool isHanLeadByte(std::uint8_t b) { return static_cast<std::uint8_t>(b - 0xE3) <= 0xE9 - 0xE3; }

// The position of the first Han lead byte in bytes[from ..< end], or end.
// Sixteen bytes at a time (SSE2, else eight through a word mask).
// Requires: from <= end, and bytes[from ..< end] readable.
std::size_t nextHanLeadByte(const std::uint8_t* bytes, std::size_t from, std::size_t end);

// False only when name can have no spelling: it holds neither the first two
// bytes of a Han ideograph's UTF-8 form nor any byte from 0xEF up (which
// covers the compatibility ideographs, and a few names more). Invalid UTF-8
// is judged by the same bytes; its repair never makes an ideograph.
bool mayHoldHan(std::string_view name);

// The ids of the names from firstName on that hold a Han lead byte and pass
// mayHoldHan, ascending: the names a spelling cache must decode. The pool is
// screened in parallel chunks of whole names (poolChunkBoundaries for
// platform::activeProcessorCount()).
// Requires: 1 <= firstName < starts.size(); starts are the ascending name
// starts of a pool of poolBytes bytes in which every name ends with a NUL.
std::vector<std::uint32_t> namesToSpell(const std::uint8_t* pool, std::int64_t poolBytes,
                                        std::span<const std::uint32_t> starts, std::int64_t firstName);

}  // namespace sorvenix::core
