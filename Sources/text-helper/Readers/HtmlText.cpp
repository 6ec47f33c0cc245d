#include "text-helper/Readers/HtmlText.hpp"

#include <string>

#include "plugin-kit/preview/html/HTMLText.hpp"
#include "text-helper/Readers/BoundedText.hpp"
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

}  // namespace

DocumentText readHtml(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  detail::requireFormat(format, DocumentFormat::html);
  // HTML gives no more text than it has bytes, near enough, and its file is
  // read within its own limit: its text is bounded once made.
  return detail::boundedText(htmlDocumentText(detail::wholeFile(path, limits)), limits.maxTextBytes);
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
  return kit::HTMLText::plain("<p>" + kept + "</p>");
}

}  // namespace sorvenix::readers
