/*
 * Appends JSON text to a string the caller owns, and measures how much of a string fits a byte
 * budget. writeCompact walks a value recursively and hands scalars, strings and keys to the other
 * writers. writeString and writablePrefix sort bytes into the same cases, one writing and one
 * counting, so a change to an escape must be made in both. When a writer returns false, the output
 * may already hold part of the text, and the caller has to discard it.
 */
#include "Platform/Json/JsonWriter.hpp"

#include "Platform/Text/UTF8Decoding.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <cmath>

namespace sorvenix::platform::json {
namespace {

// Bytes that cannot be copied as they are: the quote, the backslash,
// controls, the slash (escaped only on request) and every non-ASCII byte
// (copied after its sequence is checked).
constexpr bool needsCare(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c == '/' || c >= 0x80; }

// Filled at compile time, so the loops over plain text cost one lookup for each byte.
struct CareTable {
  bool table[256] = {};
  constexpr CareTable() {
    for (int c = 0; c < 256; ++c) table[c] = needsCare(static_cast<unsigned char>(c));
  }
};
constexpr CareTable care;

void writeControl(unsigned char c, std::string& out) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    default: {
      const char escaped[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      out.append(escaped, 6);
    }
  }
}

// The bytes writeControl writes for c.
std::size_t controlLength(unsigned char c) {
  return c == '\n' || c == '\r' || c == '\t' || c == '\b' || c == '\f' ? 2 : 6;
}

}  // namespace

bool writeString(std::string_view s, std::string& out, const WriteOptions& options) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = p + s.size();
  out.push_back('"');
  while (p < end) {
    // Plain bytes are copied as one run; the loop then handles the single character that ended it.
    const auto* run = p;
    while (p < end && !care.table[*p]) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      // A well-formed sequence is copied unchanged. An ill-formed one becomes U+FFFD or fails the
      // string, as the options say.
      const auto decoded = text::detail::decodeOne(p, end);
      if (decoded.wellFormed) {
        out.append(reinterpret_cast<const char*>(p), decoded.length);
      } else if (options.invalidUTF8 == InvalidUTF8::replace) {
        out += "\xEF\xBF\xBD";
      } else {
        return false;
      }
      p += decoded.length;
      continue;
    }
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '/') {
      // The table knows nothing of the options, so a slash ends the run even when it is then
      // written as it is.
      out += options.escapeSlash ? "\\/" : "/";
    } else {
      writeControl(c, out);
    }
    ++p;
  }
  out.push_back('"');
  return true;
}

// Returns how many bytes of s can be given to writeString with its output, quotes included,
// staying within budget. For the three bytes a"b and a budget of 5, the quotes leave 3, a takes 1
// and the escaped quote 2, so the result is 2; a budget of 4 gives 1. Zero can mean an empty s as
// well as a budget too small.
std::size_t writablePrefix(std::string_view s, std::size_t budget, const WriteOptions& options) {
  if (budget < 2) return 0;
  std::size_t left = budget - 2;  // the quotes
  const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = begin + s.size();
  const auto* p = begin;
  while (p < end) {
    const auto* run = p;
    while (p < end && !care.table[*p] && static_cast<std::size_t>(p - run) < left) ++p;
    left -= static_cast<std::size_t>(p - run);
    if (p == end || left == 0) break;
    std::size_t length = 1;   // bytes of s taken
    std::size_t written = 1;  // bytes written for them
    const unsigned char c = *p;
    if (c >= 0x80) {
      const auto decoded = text::detail::decodeOne(p, end);
      length = decoded.length;
      // An ill-formed sequence counts as the three bytes of its replacement, whatever invalidUTF8
      // says.
      written = decoded.wellFormed ? decoded.length : 3;  // U+FFFD
    } else if (c == '"' || c == '\\' || (c == '/' && options.escapeSlash)) {
      written = 2;
    } else if (c < 0x20) {
      written = controlLength(c);
    }
    // A character that does not fit whole ends the prefix, so neither an escape nor a UTF-8
    // sequence is ever cut in two.
    if (written > left) break;
    left -= written;
    p += length;
  }
  return static_cast<std::size_t>(p - begin);
}

void writeInteger(std::int64_t n, std::string& out) {
  // The longest int64, -9223372036854775808, takes 20 characters, so the conversion cannot run out
  // of room.
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, n);
  out.append(text, result.ptr);
}

void writeUnsigned(std::uint64_t n, std::string& out) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, n);
  out.append(text, result.ptr);
}

bool writeDouble(double d, std::string& out) {
  // JSON has no form for infinities and NaN; out is left as it was.
  if (!std::isfinite(d)) return false;
  char text[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double. 2.0
  // comes out as "2", which JsonReader reads as an integer, and -0.0 as "-0", which it reads as a
  // double.
  const auto result = std::to_chars(text, text + sizeof text, d);
  out.append(text, result.ptr);
  return true;
}

// Recurses once for each level of nesting and sets no limit of its own, so stack use grows with
// the depth of the value.
bool writeCompact(const boost::json::value& value, std::string& out, const WriteOptions& options) {
  switch (value.kind()) {
    case boost::json::kind::null:
      out += "null";
      return true;
    case boost::json::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return true;
    case boost::json::kind::int64:
      writeInteger(value.get_int64(), out);
      return true;
    case boost::json::kind::uint64:
      writeUnsigned(value.get_uint64(), out);
      return true;
    case boost::json::kind::double_:
      return writeDouble(value.get_double(), out);
    case boost::json::kind::string: {
      const auto& s = value.get_string();
      return writeString(std::string_view(s.data(), s.size()), out, options);
    }
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeCompact(element, out, options)) return false;
      }
      out.push_back(']');
      return true;
    }
    case boost::json::kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out.push_back(',');
        first = false;
        // Keys follow the same escaping and UTF-8 rules as string values, so a bad key can fail
        // the whole object.
        if (!writeString(std::string_view(member.key().data(), member.key().size()), out, options)) return false;
        out.push_back(':');
        if (!writeCompact(member.value(), out, options)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  // Each kind listed above returns by itself; this line is for a kind outside the list.
  return false;
}

}  // namespace sorvenix::platform::json
