// Blanks and white space, and text trimmed of them.
//
// Blanks are the tab and the Unicode space separators (general category Zs:
// the space, the no-break space, the ideographic space and the like); line
// breaks are no blanks. White space is Unicode's White_Space property: the
// blanks, U+000A to U+000D, U+0085, U+2028 and U+2029. (ICU's \s in
// patterns is ICU's own and differs.)
//
// Text is UTF-8; a byte that is not part of well-formed UTF-8 counts as
// text, never as a blank or white space, and stays as it is. Texts of 2 GiB
// and more are not trimmed.
//
// Threads: pure functions.
#pragma once

#include <string_view>

namespace sorvenix::platform::text {

bool isBlank(char32_t c);
bool isWhiteSpace(char32_t c);

// Whether the first code point of `character` (a grapheme cluster, say) is
// white space; false for an empty text or an ill-formed first byte.
bool startsWithWhiteSpace(std::string_view character);

// `text` without the blanks at both of its ends; a view into `text`.
std::string_view trimmingBlanks(std::string_view text);

// `text` without the white space at both of its ends; a view into `text`.
std::string_view trimmingWhiteSpace(std::string_view text);

}  // namespace sorvenix::platform::text
