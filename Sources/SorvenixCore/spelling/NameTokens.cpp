// Character classes, word starts and words.
#include "SorvenixCore/spelling/NameTokens.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

// "none" is the class before the first character and after a separator.
enum class CharClass : std::uint8_t { none, lower, upper, digit, han, other, separator };

// Whether a character of the row's class begins a word after one of the
// column's class: lower-to-upper is a camel-case break, capitals and digits
// stay with the letters around them, every Han ideograph stands alone, and a
// letter outside ASCII does not join an ASCII word.
constexpr std::array<std::array<bool, 6>, 5> kStartsWord{{
    //  none   lower  upper  digit  han    other
    {{true, false, false, false, true, true}},  // lower
    {{true, true, false, false, true, true}},   // upper
    {{true, false, false, false, true, true}},  // digit
    {{true, true, true, true, true, true}},     // han
    {{true, true, true, true, false, false}},   // other
}};

bool startsWord(CharClass self, CharClass before) {
  if (self == CharClass::separator || self == CharClass::none) return false;
  return kStartsWord[static_cast<int>(self) - 1][static_cast<int>(before)];
}

CharClass asciiClass(unsigned char c) {
  if (c >= '0' && c <= '9') return CharClass::digit;
  if (c >= 'A' && c <= 'Z') return CharClass::upper;
  if (c >= 'a' && c <= 'z') return CharClass::lower;
  return CharClass::separator;
}

bool isHan(UChar32 c) { return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF); }

// Appends tokens, tracking the class of the previous character.
class TokenSink {
 public:
  explicit TokenSink(std::vector<NameToken>& out) : out_(out) {}

  void add(CharClass cls, std::string text, std::optional<std::string> han = std::nullopt) {
    NameToken& token = out_.emplace_back();
    token.text = std::move(text);
    token.separator = cls == CharClass::separator;
    token.startsWord = startsWord(cls, before_);
    token.han = std::move(han);
    before_ = token.separator ? CharClass::none : cls;
  }

 private:
  std::vector<NameToken>& out_;
  CharClass before_ = CharClass::none;
};

// Pure ASCII needs no decoding: every byte is a grapheme of its own except
// the pair CR LF.
void asciiTokens(std::string_view name, std::vector<NameToken>& out) {
  TokenSink sink(out);
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') {
      sink.add(CharClass::separator, "\r\n");
      ++i;
      continue;
    }
    sink.add(asciiClass(c), std::string(1, static_cast<char>(lowerASCII(c))));
  }
}

CharClass clusterClass(std::string_view cluster) {
  if (cluster == "\r\n") return CharClass::separator;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cluster.data());
  const auto length = static_cast<int32_t>(cluster.size());
  int32_t i = 0;
  UChar32 first = 0;
  U8_NEXT_OR_FFFD(bytes, i, length, first);
  if (length == 1 && first < 0x80) return asciiClass(static_cast<unsigned char>(first));
  if (isHan(first)) return CharClass::han;
  if (u_hasBinaryProperty(first, UCHAR_ALPHABETIC) || u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
    return CharClass::other;
  }
  return CharClass::separator;
}

void unicodeTokens(std::string_view name, std::vector<NameToken>& out) {
  // Repaired (U+FFFD for bad bytes) and composed, so clusters are valid UTF-8.
  const std::string composed = platform::text::nfc(name);
  const std::vector<std::size_t> bounds = platform::text::graphemeBoundaries(composed);
  TokenSink sink(out);
  for (std::size_t b = 0; b + 1 < bounds.size(); ++b) {
    const std::string_view cluster = std::string_view(composed).substr(bounds[b], bounds[b + 1] - bounds[b]);
    const CharClass cls = clusterClass(cluster);
    if (cluster.size() == 1) {
      sink.add(cls, std::string(1, lowerASCII(cluster[0])));
    } else if (cls == CharClass::han) {
      sink.add(cls, platform::text::lowercase(cluster), std::string(cluster));
    } else {
      sink.add(cls, platform::text::lowercase(cluster));
    }
  }
}

}  // namespace

std::vector<NameToken> nameTokens(std::string_view name) {
  std::vector<NameToken> out;
  out.reserve(name.size());
  bool ascii = true;
  for (const char c : name) ascii &= static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    asciiTokens(name, out);
  } else {
    unicodeTokens(name, out);
  }
  return out;
}

std::vector<NameToken> nameWords(const std::vector<NameToken>& tokens) {
  std::vector<NameToken> words;
  for (const NameToken& token : tokens) {
    if (token.separator) continue;
    if (token.startsWord || words.empty()) {
      NameToken& word = words.emplace_back(token);
      word.separator = false;
    } else {
      words.back().text += token.text;
    }
  }
  return words;
}

}  // namespace sorvenix::core
