// Character references of HTML: "&eacute;", "&#233;", "&#xE9;" and the
// other names of the WHATWG table, decoded in one pass from left to right,
// so that what a reference gives is never read again ("&amp;lt;" gives
// "&lt;").
//
// A reference counts only with its closing semicolon; anything else that
// starts with "&" (an unknown name, "AT&T", "&#;") stays as it is. Numeric
// references follow HTML: 0, surrogates and numbers beyond U+10FFFF give
// U+FFFD, and 128 to 159 the characters that Windows-1252 puts there
// ("&#150;" is an en dash). Bytes that are not UTF-8 pass through.
//
// Threads: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::kit {

// `text` with every character reference replaced by its characters; "&nbsp;"
// gives a plain space, as preview texts read it.
std::string decodedCharacterReferences(std::string_view text);

}  // namespace sorvenix::kit
