// Internal to the Text layer: one-step UTF-8 decoding and encoding.
//
// decodeOne follows the Unicode "maximal subpart" practice (the rule of
// Python's errors='replace'): an ill-formed sequence is replaced by one
// U+FFFD per maximal prefix of a well-formed sequence, and a byte that can
// start no well-formed sequence (80-C1, F5-FF) is one U+FFFD by itself.
// Surrogates encoded in UTF-8 (ED A0-BF ..) and overlongs (E0 80-9F .., F0
// 80-8F ..) are ill-formed at their second byte, so the lead byte alone is
// one U+FFFD and the continuation bytes follow as one U+FFFD each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sorvenix::platform::text::detail {

inline constexpr char32_t replacementCharacter = 0xFFFD;

struct Decoded {
  char32_t codePoint;    // U+FFFD when the bytes are ill-formed
  std::uint32_t length;  // bytes consumed, at least 1
  bool wellFormed;
};

// Decodes the sequence starting at p. Requires: p < end.
inline Decoded decodeOne(const unsigned char* p, const unsigned char* end) {
  const unsigned lead = p[0];
  if (lead < 0x80) return {lead, 1, true};
  if (lead < 0xC2 || lead > 0xF4) return {replacementCharacter, 1, false};
  std::uint32_t need;
  char32_t cp;
  unsigned low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead < 0xE0) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead < 0xF0) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0)
      low = 0xA0;  // overlong
    else if (lead == 0xED)
      high = 0x9F;  // surrogates
  } else {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0)
      low = 0x90;  // overlong
    else if (lead == 0xF4)
      high = 0x8F;  // above U+10FFFF
  }
  const auto available = static_cast<std::size_t>(end - p);
  for (std::uint32_t i = 1; i <= need; ++i) {
    if (i >= available) return {replacementCharacter, i, false};
    const unsigned byte = p[i];
    if (byte < low || byte > high) return {replacementCharacter, i, false};
    cp = (cp << 6) | (byte & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {cp, need + 1, true};
}

// Length of the leading run of ASCII bytes, eight bytes at a time.
inline std::size_t asciiPrefixLength(std::string_view bytes) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, data + i, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < size && static_cast<unsigned char>(data[i]) < 0x80) ++i;
  return i;
}

inline bool isASCII(std::string_view bytes) { return asciiPrefixLength(bytes) == bytes.size(); }

inline void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    const char units[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(units, 2);
  } else if (cp < 0x10000) {
    const char units[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                           static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(units, 3);
  } else {
    const char units[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                           static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(units, 4);
  }
}

// ASCII letters to lower case; other bytes unchanged.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Appends bytes with U+FFFD replacement, well-formed runs copied as they are.
void appendRepaired(std::string& out, std::string_view bytes);

}  // namespace sorvenix::platform::text::detail
