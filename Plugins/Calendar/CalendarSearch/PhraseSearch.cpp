/*
 * Looks for a phrase as plain bytes and examines the surroundings only at a hit. Both ends of the
 * hit must be cluster boundaries, and a Latin-led phrase must also have no letter touching it, or
 * the search moves on. GraphemeText computes the boundaries at the first such check and keeps
 * them, so further phrases searched through the same object reuse them.
 */
#include "CalendarSearch/PhraseSearch.hpp"

#include "Platform/Text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace sorvenix::calendar::detail {

namespace {

// Requires offset < text.size(), because U8_NEXT reads a byte before it tests the length.
// Ill-formed UTF-8 gives a negative value, which both callers rule out.
UChar32 codePointAt(std::string_view text, std::size_t offset) {
  UChar32 c = U_SENTINEL;
  auto i = static_cast<int32_t>(offset);
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  return c;
}

// The Latin blocks end at Latin Extended-B; letters there include marks, as
// the platform's letter set does.
bool isLatinLed(std::string_view phrase) {
  const UChar32 first = codePointAt(phrase, 0);
  return first >= 0 && first < 0x250 && (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

}  // namespace

const std::vector<std::size_t>& GraphemeText::boundaries() {
  if (boundaries_.empty()) boundaries_ = platform::text::graphemeBoundaries(text_);
  return boundaries_;
}

bool GraphemeText::isBoundary(std::size_t offset) {
  const auto& b = boundaries();
  return std::binary_search(b.begin(), b.end(), offset);
}

std::size_t GraphemeText::boundaryBefore(std::size_t offset) {
  const auto& b = boundaries();
  const auto at = std::lower_bound(b.begin(), b.end(), offset);
  // lower_bound may land on offset itself, hence the step back: with boundaries 0, 1, 4 and offset
  // 4 the result is 1.
  return at == b.begin() ? 0 : *(at - 1);
}

bool isLetterAt(std::string_view text, std::size_t offset) {
  const UChar32 c = codePointAt(text, offset);
  return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

std::optional<TextSpan> findPhrase(std::string_view phrase, GraphemeText& text) {
  if (phrase.empty()) return std::nullopt;
  const std::string_view haystack = text.text();
  const bool latin = isLatinLed(phrase);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = haystack.find(phrase, from);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t end = at + phrase.size();
    if (!text.isBoundary(at) || !text.isBoundary(end)) {
      from = at + 1;  // a phrase starts with a lead byte, so no match starts mid-sequence
      continue;
    }
    if (!latin) return TextSpan{at, end};
    // Tests the first code point of the cluster before, so "e" with a combining accent counts as a
    // letter; the accent alone would not.
    const bool letterBefore = at > 0 && isLetterAt(haystack, text.boundaryBefore(at));
    const bool letterAfter = end < haystack.size() && isLetterAt(haystack, end);
    if (!letterBefore && !letterAfter) return TextSpan{at, end};
    // For "week" in "weekend week", the hit at 0 touches a letter, so the search resumes at 4 and
    // returns 8 to 12.
    from = end;
  }
}

}  // namespace sorvenix::calendar::detail
