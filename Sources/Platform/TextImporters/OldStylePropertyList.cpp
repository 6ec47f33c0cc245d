/*
 * One class parses old-style property list text into a PropertyValue tree, and a separate function
 * writes a single string in the same quoted form. The parser holds a view and a position that only
 * moves forward. parseValue picks a reader by the next byte, and the readers for dictionaries and
 * arrays call it again one level deeper. A failure travels up through the callers as nullopt, so
 * no partial tree comes out. The text must stay alive during the parse; the resulting values own
 * their strings.
 */
#include "Platform/TextImporters/OldStylePropertyList.hpp"

#include <cstdint>

#include "Platform/Text/UTF8Decoding.hpp"

namespace sorvenix::platform::importers {
namespace {

using text::detail::appendUTF8;

// The slash counts as a word byte, so a comment mark right after a word belongs to it: a//b is one
// string, while a //b is the string a and a comment.
bool isUnquotedByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive-descent reader over the text; every step checks the end.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<PropertyValue> document() {
    std::optional<PropertyValue> value = parseValue(0);
    if (!value) return std::nullopt;
    skipBlanks();
    if (position_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  bool atEnd() const { return position_ >= text_.size(); }
  // There is no bounds check here; callers test atEnd() first.
  char peek() const { return text_[position_]; }

  // White space and both comment forms. An unterminated /* runs to the end.
  void skipBlanks() {
    while (!atEnd()) {
      const char c = peek();
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++position_;
      } else if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '/') {
        while (!atEnd() && peek() != '\n') ++position_;
      } else if (c == '/' && position_ + 1 < text_.size() && text_[position_ + 1] == '*') {
        const std::size_t close = text_.find("*/", position_ + 2);
        position_ = close == std::string_view::npos ? text_.size() : close + 2;
      } else {
        return;
      }
    }
  }

  // On failure the blanks are consumed but the other byte is not, so callers can try one
  // punctuation mark after another.
  bool take(char expected) {
    skipBlanks();
    if (atEnd() || peek() != expected) return false;
    ++position_;
    return true;
  }

  std::optional<PropertyValue> parseValue(std::size_t depth) {
    // This bounds the recursion and with it the stack. The outermost value has depth 0, so depths
    // 0 to 255 are read and a value at depth 256 fails the whole parse.
    if (depth >= maxOldStyleDepth) return std::nullopt;
    skipBlanks();
    if (atEnd()) return std::nullopt;
    switch (peek()) {
      case '{':
        return parseDictionary(depth);
      case '(':
        return parseArray(depth);
      case '<':
        return parseData();
      default: {
        std::optional<std::string> string = parseString();
        if (!string) return std::nullopt;
        return PropertyValue::makeString(std::move(*string));
      }
    }
  }

  std::optional<PropertyValue> parseDictionary(std::size_t depth) {
    ++position_;  // {
    PropertyValue result;
    result.kind = PropertyValue::Kind::dictionary;
    for (;;) {
      if (take('}')) return result;
      std::optional<std::string> key = parseString();
      if (!key || !take('=')) return std::nullopt;
      std::optional<PropertyValue> value = parseValue(depth + 1);
      if (!value || !take(';')) return std::nullopt;
      // Entries keep their order and repeated keys are all stored; PropertyValue::find returns the
      // first.
      result.entries.emplace_back(std::move(*key), std::move(*value));
    }
  }

  std::optional<PropertyValue> parseArray(std::size_t depth) {
    ++position_;  // (
    PropertyValue result;
    result.kind = PropertyValue::Kind::array;
    if (take(')')) return result;
    for (;;) {
      std::optional<PropertyValue> element = parseValue(depth + 1);
      if (!element) return std::nullopt;
      result.array.push_back(std::move(*element));
      if (take(')')) return result;
      if (!take(',')) return std::nullopt;
      // This second test accepts (a,). The text (,) still fails, because each round must begin
      // with an element.
      if (take(')')) return result;
    }
  }

  // Checks the form without keeping the bytes. Blanks and comments may stand between digits, even
  // inside a pair: <0f b d> passes with four digits, <0fb> fails with three.
  std::optional<PropertyValue> parseData() {
    ++position_;  // <
    std::size_t digits = 0;
    for (;;) {
      skipBlanks();
      if (atEnd()) return std::nullopt;
      const char c = peek();
      ++position_;
      if (c == '>') break;
      if (hexValue(c) < 0) return std::nullopt;
      ++digits;
    }
    if (digits % 2 != 0) return std::nullopt;
    return PropertyValue{};
  }

  std::optional<std::string> parseString() {
    skipBlanks();
    if (atEnd()) return std::nullopt;
    const char c = peek();
    if (c == '"' || c == '\'') return parseQuoted(c);
    const std::size_t start = position_;
    while (!atEnd() && isUnquotedByte(peek())) ++position_;
    if (position_ == start) return std::nullopt;
    return std::string(text_.substr(start, position_ - start));
  }

  std::optional<std::string> parseQuoted(char quote) {
    ++position_;
    std::string out;
    char16_t pendingHigh = 0;  // a high surrogate waiting for its partner
    // A high surrogate alone has no UTF-8 form, so it becomes U+FFFD. Whatever appends something
    // other than its low half calls this first, which keeps the replacement in its place in the
    // text.
    auto flushHigh = [&] {
      if (pendingHigh) appendUTF8(out, 0xFFFD);
      pendingHigh = 0;
    };
    while (!atEnd()) {
      const char c = peek();
      ++position_;
      if (c == quote) {
        flushHigh();
        return out;
      }
      if (c != '\\') {
        flushHigh();
        out.push_back(c);
        continue;
      }
      if (atEnd()) return std::nullopt;
      const char e = peek();
      ++position_;
      if (e == 'U') {
        std::uint32_t unit = 0;
        int digits = 0;
        // Stops after four digits or at the first byte that is no hex digit: \U41g gives A and g,
        // \U00412 gives A and 2.
        while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
          unit = unit * 16 + static_cast<std::uint32_t>(hexValue(peek()));
          ++position_;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
        if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh) {
          // Each half carries ten bits: \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
          // 0x1F600.
          appendUTF8(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
          pendingHigh = 0;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
          flushHigh();
          pendingHigh = static_cast<char16_t>(unit);
        } else {
          flushHigh();
          appendUTF8(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
        }
        continue;
      }
      flushHigh();
      if (e >= '0' && e <= '7') {
        std::uint32_t value = static_cast<std::uint32_t>(e - '0');
        // For \101 the value goes 1, 8, 65, the letter A. In \18 the 8 is no octal digit, so it
        // follows code point 1 as text.
        for (int more = 0; more < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++more) {
          value = value * 8 + static_cast<std::uint32_t>(peek() - '0');
          ++position_;
        }
        appendUTF8(out, value);
        continue;
      }
      switch (e) {
        case 'a':
          out.push_back('\a');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'v':
          out.push_back('\v');
          break;
        default:
          out.push_back(e);
          break;
      }
    }
    return std::nullopt;  // no closing quote
  }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<PropertyValue> parseOldStylePropertyList(std::string_view text) { return Parser(text).document(); }

std::string quoteOldStyleString(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The unsigned byte matters where char is signed: bytes from 0x80 up, the parts of longer
        // UTF-8 sequences, must not look like control characters. Writing all four digits, as in
        // \U001B, keeps a hex digit that follows in the text from being read as part of the
        // escape.
        if (byte < 0x20 || byte == 0x7F) {
          out += "\\U00";
          out.push_back(digits[byte >> 4]);
          out.push_back(digits[byte & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace sorvenix::platform::importers
