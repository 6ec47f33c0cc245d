#include "text-helper/Readers/HtmlText.hpp"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <utility>

#include "plugin-kit/preview/html/HTMLText.hpp"
#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Position of `needle` (lower case) in `text` at or after `from`, comparing
// ASCII letters without case; npos when absent.
std::size_t findFolded(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool isNameByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The lower-case name of the tag that starts at text[at] == '<' ("/p" for a
// closing tag), or "" when no name follows.
std::string tagName(std::string_view text, std::size_t at) {
  std::string name;
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '/') name.push_back(text[i++]);
  while (i < text.size() && isNameByte(text[i])) name.push_back(lower(text[i++]));
  return name == "/" ? "" : name;
}

// Named entities that documents use often beyond the five of markup.
constexpr std::array<std::pair<std::string_view, char32_t>, 24> namedCharacters{{
    {"eacute", 0xE9}, {"egrave", 0xE8}, {"ecirc", 0xEA},  {"aacute", 0xE1}, {"agrave", 0xE0}, {"auml", 0xE4},
    {"ouml", 0xF6},   {"uuml", 0xFC},   {"Auml", 0xC4},   {"Ouml", 0xD6},   {"Uuml", 0xDC},   {"szlig", 0xDF},
    {"ccedil", 0xE7}, {"copy", 0xA9},   {"reg", 0xAE},    {"euro", 0x20AC}, {"ndash", 0x2013}, {"mdash", 0x2014},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"hellip", 0x2026}, {"bull", 0x2022},
}};

void appendUTF8(std::string& out, char32_t cp) {
  char buffer[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(cp));
  out.append(buffer, static_cast<std::size_t>(length));
}

// The character of "&name;" or "&#N;"/"&#xN;" (without & and ;), or 0.
char32_t entityCharacter(std::string_view name) {
  if (name.size() > 1 && name[0] == '#') {
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8) return 0;
    char32_t value = 0;
    for (const char c : digits) {
      int digit = c >= '0' && c <= '9' ? c - '0' : -1;
      if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return 0;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    const bool valid = value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    return valid ? value : 0xFFFD;
  }
  for (const auto& [entity, character] : namedCharacters) {
    if (entity == name) return character;
  }
  return 0;
}

// Decodes numeric and common named entities. The characters of markup come
// back as the named entities that HTMLText::plain decodes after removing tags,
// so that a decoded "<" never starts a tag.
std::string decodeEntities(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t amp = html.find('&', i);
    if (amp == std::string_view::npos) break;
    out.append(html.substr(i, amp - i));
    const std::size_t semicolon = html.find(';', amp + 1);
    const char32_t character =
        semicolon == std::string_view::npos || semicolon - amp > 12 ? 0 : entityCharacter(html.substr(amp + 1, semicolon - amp - 1));
    if (character == 0) {
      out.push_back('&');
      i = amp + 1;
      continue;
    }
    switch (character) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case 0xA0: out += "&nbsp;"; break;
      default: appendUTF8(out, character);
    }
    i = semicolon + 1;
  }
  if (i < html.size()) out.append(html.substr(i));
  return out;
}

}  // namespace

std::string readHtml(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  detail::requireFormat(format, DocumentFormat::html);
  return htmlDocumentText(detail::wholeFile(path, limits));
}

std::string htmlDocumentText(std::string_view html) {
  std::string kept;
  kept.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    const std::size_t open = html.find('<', i);
    if (open == std::string_view::npos) break;
    kept.append(html.substr(i, open - i));
    std::size_t resume = std::string_view::npos;
    if (html.substr(open, 4) == "<!--") {
      const std::size_t close = html.find("-->", open + 4);
      resume = close == std::string_view::npos ? html.size() : close + 3;
    } else {
      const std::string name = tagName(html, open);
      if (name == "script" || name == "style" || name == "title") {
        const std::size_t close = findFolded(html, "</" + name, open + 1);
        const std::size_t end = close == std::string_view::npos ? std::string_view::npos : html.find('>', close);
        resume = end == std::string_view::npos ? html.size() : end + 1;
      }
    }
    if (resume == std::string_view::npos) {
      kept.push_back('<');
      i = open + 1;
    } else {
      i = resume;
    }
  }
  if (i < html.size()) kept.append(html.substr(i));
  // Wrapped in a paragraph, the text goes through every step of plain even
  // when it holds none of the tags that make plain see HTML (a page of only
  // <body>, <pre> or <section>); the wrapping itself leaves no trace.
  return kit::HTMLText::plain("<p>" + decodeEntities(kept) + "</p>");
}

}  // namespace sorvenix::readers
