/*
 * Decoding hops from one "&" to the next and looks for a semicolon close behind it. What lies
 * between goes to numberedCharacter or namedText; when neither knows it, the text is left for a
 * later copy. The output grows only when a reference is decoded: first the untouched stretch since
 * the last one, then the new characters.
 */
#include "plugin-kit/preview/html/Entities.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace sorvenix::kit {
namespace {

struct Named {
  std::string_view name;  // without "&" and ";"
  std::string_view text;  // UTF-8
};

// Rows must stand in ascending byte order of name, upper case before lower, because namedText does
// a binary search.
constexpr Named named[] = {
#include "HTMLEntityTable.inc"
};

// The longest name of the table is 31 characters.
constexpr std::size_t longestName = 32;

// What HTML reads for the numbers 128 to 159, the C1 controls that
// documents use as Windows-1252; 0 where Windows-1252 has nothing either.
constexpr std::array<char32_t, 32> windows1252{0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                               0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUTF8(std::string& out, char32_t c) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // This macro checks nothing; it relies on numberedCharacter never giving a surrogate or a number
  // beyond U+10FFFF.
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
  out.append(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string_view> namedText(std::string_view name) {
  const auto found = std::lower_bound(std::begin(named), std::end(named), name,
                                      [](const Named& row, std::string_view key) { return row.name < key; });
  // lower_bound gives the first row not below the name, which may be another name or the end.
  if (found == std::end(named) || found->name != name) return std::nullopt;
  return found->text;
}

// The character of the digits of "&#...;" (decimal, or hexadecimal after x).
std::optional<char32_t> numberedCharacter(std::string_view digits) {
  const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // Any number of digits is fine: the cap holds value at 0x110000, and the next step reaches at
  // most 0x110000 * 16 + 15 = 17,825,807, well within 32 bits.
  std::uint32_t value = 0;
  for (const char c : digits) {
    int digit = c >= '0' && c <= '9' ? c - '0' : -1;
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    // Past the last code point the value no longer matters: it stays beyond.
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U'\uFFFD';
  // 150 reads entry 22, U+2013. 129 finds a 0 and stays U+0081.
  if (value >= 0x80 && value <= 0x9F && windows1252[value - 0x80] != 0) return windows1252[value - 0x80];
  return static_cast<char32_t>(value);
}

}  // namespace

std::string decodedCharacterReferences(std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos; amp = text.find('&', amp + 1)) {
    // The window of 33 bytes allows names of up to 32 and keeps a text full of "&" from being
    // scanned to its end each time. Longer numeric references stay undecoded too.
    const std::size_t semicolon = text.substr(amp + 1, longestName + 1).find(';');
    if (semicolon == std::string_view::npos) continue;
    const std::string_view name = text.substr(amp + 1, semicolon);
    std::string decoded;
    if (name == "nbsp") {
      decoded = " ";
    } else if (!name.empty() && name[0] == '#') {
      const std::optional<char32_t> c = numberedCharacter(name.substr(1));
      if (!c) continue;
      appendUTF8(decoded, *c);
    } else if (const std::optional<std::string_view> characters = namedText(name)) {
      decoded = *characters;
    } else {
      continue;
    }
    out.append(text, copied, amp - copied);
    out += decoded;
    // For "a&lt;b" amp is 1 and copied becomes 5, just past the semicolon; amp is then set to 4
    // because the loop searches from amp + 1.
    copied = amp + 1 + name.size() + 1;
    amp = copied - 1;
  }
  if (copied == 0) return std::string(text);
  out.append(text, copied);
  return out;
}

}  // namespace sorvenix::kit
