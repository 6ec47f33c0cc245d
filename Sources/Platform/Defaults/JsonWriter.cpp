/*
 * Turns a JSON value into compact text by walking it recursively and appending to one string.
 * Strings and keys share the same escaping and UTF-8 check, and the first value that cannot be
 * written ends the whole walk with false, leaving the text before it in the output.
 */
#include "Platform/Defaults/JsonWriter.hpp"

#include "Platform/Text/Text.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <charconv>
#include <cmath>

namespace sorvenix::platform::json {
namespace {

// Checks the whole string before appending, so the loop can copy bytes of multi-byte characters
// through unchanged.
bool writeString(std::string_view s, std::string& out) {
  if (!text::isValidUTF8(s)) return false;
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    // Unsigned, because with a signed char bytes from 0x80 up would be negative and pass the
    // control character test below.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return true;
}

// to_chars ignores the locale, so the decimal separator is always a point. The longest results,
// about 24 characters for a double and 20 for a 64-bit integer, fit the buffer, so the error code
// needs no check. 1.0 comes out as "1".
template <typename Number>
void writeNumber(Number n, std::string& out) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, n);
  out.append(text, result.ptr);
}

}  // namespace

bool writeCompact(const boost::json::value& value, std::string& out) {
  switch (value.kind()) {
    case boost::json::kind::null: out += "null"; return true;
    case boost::json::kind::bool_: out += value.get_bool() ? "true" : "false"; return true;
    case boost::json::kind::int64: writeNumber(value.get_int64(), out); return true;
    case boost::json::kind::uint64: writeNumber(value.get_uint64(), out); return true;
    case boost::json::kind::double_:
      // to_chars would write "inf" or "nan", which are not JSON.
      if (!std::isfinite(value.get_double())) return false;
      writeNumber(value.get_double(), out);
      return true;
    case boost::json::kind::string: {
      const auto& s = value.get_string();
      return writeString(std::string_view(s.data(), s.size()), out);
    }
    case boost::json::kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out.push_back(',');
        first = false;
        if (!writeCompact(element, out)) return false;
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
        if (!writeString(std::string_view(member.key().data(), member.key().size()), out)) return false;
        out.push_back(':');
        if (!writeCompact(member.value(), out)) return false;
      }
      out.push_back('}');
      return true;
    }
  }
  return false;
}

}  // namespace sorvenix::platform::json
