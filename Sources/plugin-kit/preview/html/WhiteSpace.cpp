/*
 * Trimming walks inward from both ends, decoding one UTF-8 character at a time and asking
 * isWhiteSpace about it, and returns a view without copying.
 */
#include "plugin-kit/preview/html/WhiteSpace.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace sorvenix::kit {

bool isWhiteSpace(char32_t c) {
  if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  // Settles ASCII without an ICU lookup.
  if (c < 0x80) return c == 0x20;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU's macros index with int32_t; texts beyond that are not trimmed.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    // U8_NEXT sets c negative for ill-formed bytes, which ends the trimming there.
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = length;
  // For a text of white space alone begin has reached length, so this loop is skipped and the view
  // is empty.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !isWhiteSpace(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace sorvenix::kit
