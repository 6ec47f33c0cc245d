// Blanks, the characters Foundation calls white space: tab and the Unicode
// space separators (general category Zs: the space, the no-break space, the
// ideographic space and the like). Line breaks are no blanks.
//
// Text is UTF-8; an ill-formed byte counts as a non-blank character. Pure and
// thread-safe.
#pragma once

#include <string_view>

namespace sorvenix::core {

// Whether the code point is a blank.
bool isBlank(char32_t c);

// `text` without the blanks at both ends; a view into `text`.
std::string_view trimmingBlanks(std::string_view text);

}  // namespace sorvenix::core
