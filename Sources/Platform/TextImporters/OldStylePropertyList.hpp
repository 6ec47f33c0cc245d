// The old text form of property lists (braces, parentheses, quoted strings),
// which the import tool prints.
//
//   { key = "value"; list = (a, "b c"); data = <0fbd>; }
//
// Strings are quoted with double or single quotes, or unquoted when made of
// letters, digits and _$+/:.-. Inside quotes a backslash starts an escape:
// \a \b \f \n \r \t \v, \" \' \\, one to three octal digits (a code point
// below 256), or \U with one to four hex digits (a UTF-16 unit; a surrogate
// pair makes one character); any other escaped character stands for itself.
// Other bytes are taken as they are (UTF-8). Comments /* */ and // are white
// space. In a dictionary every entry ends with ';'; array elements are
// separated by ',' (a trailing one is allowed).
//
// Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/TextImporters/PropertyList.hpp"

namespace sorvenix::platform::importers {

// Nesting deeper than this is refused rather than followed.
inline constexpr std::size_t maxOldStyleDepth = 256;

// The value that the whole of `text` holds (white space and comments around
// it allowed), or nullopt when it holds anything else. Data (<hex>) gives a
// value of kind "other".
std::optional<PropertyValue> parseOldStylePropertyList(std::string_view text);

// `text` as a quoted string of the old text form on one line: quotes,
// backslashes and control characters escaped, other bytes unchanged.
std::string quoteOldStyleString(std::string_view text);

}  // namespace sorvenix::platform::importers
