// White space as preview texts know it: the characters of Unicode general
// category Zs, U+0009, U+000A to U+000D, U+0085, U+2028 and U+2029. (ICU's
// \s in patterns is ICU's own and differs: no U+000B, no U+0085.)
//
// Threads: pure functions.
#pragma once

#include <string_view>

namespace sorvenix::kit {

bool isWhiteSpace(char32_t c);

// `text` without the white space at both of its ends; a view into `text`.
// Bytes that are not well-formed UTF-8 count as text, never as space.
std::string_view trimmed(std::string_view text);

}  // namespace sorvenix::kit
