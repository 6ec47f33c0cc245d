/*
 * Both trims pass a predicate to one template, which walks code points inward from each end and
 * returns a view of the bytes that stay. Nothing is copied, so the result is valid only as long as
 * the caller's text. Ill-formed bytes decode to a negative value, which stops the walk there.
 */
#include "Platform/Text/WhiteSpace.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace sorvenix::platform::text {
namespace {

// `text` without the code points `drop` accepts at both ends.
template <typename Drop>
std::string_view trimming(std::string_view text, Drop drop) {
  // ICU's macros index with int32_t.
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) return text;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !drop(static_cast<char32_t>(c))) break;
    begin = next;
  }
  std::int32_t end = length;
  // The walk back reads no further than begin, so a text of nothing but dropped code points ends
  // with end equal to begin, an empty view.
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !drop(static_cast<char32_t>(c))) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

bool isBlank(char32_t c) { return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isWhiteSpace(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool startsWithWhiteSpace(std::string_view character) {
  if (character.empty()) return false;
  // UTF-8 needs at most four bytes for a code point, and the bound keeps the cast to int32_t from
  // overflowing.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(character.size(), 4));
  std::int32_t offset = 0;
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), offset, length, c);
  return c >= 0 && isWhiteSpace(static_cast<char32_t>(c));
}

std::string_view trimmingBlanks(std::string_view text) { return trimming(text, isBlank); }

std::string_view trimmingWhiteSpace(std::string_view text) { return trimming(text, isWhiteSpace); }

}  // namespace sorvenix::platform::text
