// PreviewContent::fromPage: the marker's content, else the page's title and
// body text.
#include "plugin-kit/preview/PreviewContent.hpp"

#include <unicode/uregex.h>

#include "Platform/Text/Text.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/RecordEquality.hpp"
#include "plugin-kit/preview/Base64.hpp"
#include "plugin-kit/preview/html/BoundedRegex.hpp"
#include "plugin-kit/preview/html/Entities.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"
#include "plugin-kit/preview/html/WhiteSpace.hpp"

namespace sorvenix::kit {
namespace {

std::optional<PreviewContent> markedContent(std::string_view page) {
  const std::size_t open = page.rfind(PreviewContent::opening);
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t start = open + PreviewContent::opening.size();
  const std::size_t close = page.find(PreviewContent::closing, start);
  if (close == std::string_view::npos) return std::nullopt;
  const std::optional<std::string> json = base64::decode(page.substr(start, close - start));
  if (!json) return std::nullopt;
  const std::optional<boost::json::value> parsed = parseJSON(*json);
  if (!parsed) return std::nullopt;
  try {
    return decode<PreviewContent>(*parsed);
  } catch (const RPCError&) {
    return std::nullopt;
  }
}

// Tags in any case; a closing tag may hold white space before its ">"
// ("</BODY\n>", as DocBook writes it).
struct Element {
  BoundedRegex start;
  BoundedRegex end;
};

const Element& bodyElement() {
  static const Element element{BoundedRegex("<body[^>]*>", UREGEX_CASE_INSENSITIVE),
                               BoundedRegex("</body\\s*>", UREGEX_CASE_INSENSITIVE)};
  return element;
}

const Element& titleElement() {
  static const Element element{BoundedRegex("<title[^>]*>", UREGEX_CASE_INSENSITIVE),
                               BoundedRegex("</title\\s*>", UREGEX_CASE_INSENSITIVE)};
  return element;
}

// The text between the element's first start tag and the first end tag
// after it; nothing when either is missing.
std::optional<std::string_view> inside(std::string_view page, const Element& element) {
  const auto start = element.start.find(page);
  if (!start) return std::nullopt;
  const auto end = element.end.find(page, start->end);
  if (!end) return std::nullopt;
  return page.substr(start->end, end->start - start->end);
}

std::string bodyText(std::string_view body) {
  static const BoundedRegex blockEnd("</(h[1-6]|tr|table|ul|ol)\\s*>", UREGEX_CASE_INSENSITIVE);
  static const BoundedRegex cellJoint("</t[hd]\\s*>\\s*<t[hd]\\b", UREGEX_CASE_INSENSITIVE);
  std::string html(body);
  if (auto broken = blockEnd.replaceAll(html, "$0<br>")) html = std::move(*broken);
  if (auto joined = cellJoint.replaceAll(html, " \u00B7 $0")) html = std::move(*joined);
  return std::string(trimmed(HTMLText::plain(html)));
}

// The text without the title that the page repeats at its top: compared as
// Unicode text, as many characters (grapheme clusters) as the title has.
std::string withoutTitle(std::string text, std::string_view title) {
  if (title.empty()) return text;
  const std::size_t characters = platform::text::graphemeCount(title);
  const std::vector<std::size_t> boundaries = platform::text::graphemeBoundaries(text);
  // boundaries[k] is where character k starts; the last one is text.size().
  if (boundaries.size() <= characters) return text;
  const std::size_t cut = boundaries[characters];
  if (!sameText(std::string_view(text).substr(0, cut), title)) return text;
  return std::string(trimmed(std::string_view(text).substr(cut)));
}

std::optional<PreviewContent> fallbackContent(std::string_view page) {
  // Page texts are Unicode text; stray bytes read as U+FFFD, as everywhere
  // else that decodes them.
  std::string repaired;
  if (!platform::text::isValidUTF8(page)) {
    repaired = platform::text::repairUTF8(page);
    page = repaired;
  }
  const std::optional<std::string_view> body = inside(page, bodyElement());
  if (!body) return std::nullopt;
  PreviewContent content;
  content.title = decodedCharacterReferences(inside(page, titleElement()).value_or(std::string_view()));
  std::string text = withoutTitle(bodyText(*body), content.title);
  if (!text.empty()) {
    content.blocks.push_back({.kind = PreviewContent::Block::Kind::text, .text = std::move(text)});
  }
  return content;
}

}  // namespace

std::optional<PreviewContent> PreviewContent::fromPage(std::string_view page) {
  if (auto content = markedContent(page)) return content;
  return fallbackContent(page);
}

}  // namespace sorvenix::kit
