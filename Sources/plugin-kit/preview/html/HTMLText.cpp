/*
 * plain sends one string through a chain of pattern steps, each working on what the last one left,
 * so their order decides the result. linked escapes first and adds its own markup afterwards.
 * escape and unescape use no patterns. The patterns are function-local statics, compiled on first
 * use and shared by later calls.
 */
#include "plugin-kit/preview/html/HTMLText.hpp"

#include <unicode/uregex.h>

#include <optional>
#include <utility>

#include "Platform/Text/WhiteSpace.hpp"
#include "plugin-kit/preview/html/BoundedRegex.hpp"
#include "plugin-kit/preview/html/Entities.hpp"

namespace sorvenix::kit {
namespace {

constexpr std::uint32_t caseless = UREGEX_CASE_INSENSITIVE;
constexpr std::uint32_t caselessAcrossLines = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;

// The \b keeps "<b" from matching the start of "<blockquote>". [^>]* crosses line feeds even
// without the DOTALL flag.
const BoundedRegex& tagPattern() {
  static const BoundedRegex pattern(
      "<(br|p|div|a|span|li|ul|ol|html|html-blob|b|i|u|strong|em|code|small|sup|sub|h[1-6]|table|tr|td|img)\\b[^>]*>"
      "|</(p|div|a|span|li|b|i|u|strong|em|code|h[1-6]|td)\\s*>",
      caseless);
  return pattern;
}

const BoundedRegex& anyTag() {
  static const BoundedRegex pattern("<[^>]+>", caselessAcrossLines);
  return pattern;
}

// `from` must not be empty, or the loop would never advance. The search goes on behind each match,
// so `to` is not read again within the pass.
void replaceLiteral(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t found; (found = text.find(from, copied)) != std::string::npos; copied = found + from.size()) {
    out.append(text, copied, found - copied);
    out.append(to);
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

// Runs one step: its result, or its input when the step failed.
void takeStep(std::string& text, const std::optional<std::string>& result) {
  if (result) text = *result;
}

void appendLink(const RegexMatch& match, std::string& out) {
  const std::string_view url = match.group(1);
  const std::string_view rawLabel = match.group(2);
  // Runs inside the outer link pass, with a matcher and work limit of its own. If it fails, the
  // label keeps its tags here and the later tag step of plain gets them.
  const std::optional<std::string> untagged = anyTag().replaceAll(rawLabel, "");
  const std::string_view label = platform::text::trimmingWhiteSpace(untagged ? std::string_view(*untagged) : rawLabel);
  if (label.empty() || label == url) {
    out.append(url);
  } else if (url.size() == label.size() + 7 && url.starts_with("mailto:") && url.substr(7) == label) {
    // The 7 is the length of "mailto:": with "mailto:a@b" and the label "a@b", 10 == 3 + 7 and
    // only "a@b" is written.
    out.append(label);
  } else {
    out.append(label);
    out.append(" (");
    out.append(url);
    out.push_back(')');
  }
}

}  // namespace

bool HTMLText::looksLikeHTML(std::string_view text) { return tagPattern().find(text).has_value(); }

std::string HTMLText::plain(std::string_view html) {
  if (!looksLikeHTML(html)) return std::string(html);

  // Group 1 is the address, group 2 the label up to the nearest "</a>". An href without quotes
  // does not match, so such a link keeps just its label.
  static const BoundedRegex link("<a\\b[^>]*href\\s*=\\s*[\"']([^\"']*)[\"'][^>]*>(.*?)</a\\s*>", caselessAcrossLines);
  static const BoundedRegex lineBreak("<br\\s*/?>", caselessAcrossLines);
  static const BoundedRegex blockEnd("</(p|div|li|h[1-6]|tr)\\s*>", caselessAcrossLines);
  static const BoundedRegex listItem("<li\\b[^>]*>", caselessAcrossLines);
  static const BoundedRegex blankLines("\\n{3,}", 0);

  std::string text(html);
  // Links, breaks, block ends and list items must come before the step that drops all tags, since
  // they are found by their tags. "<p>a</p><p>b</p>" becomes "a", line feed, "b", line feed, and
  // the final trim takes the last one.
  takeStep(text, link.replaceAll(text, appendLink));
  takeStep(text, lineBreak.replaceAll(text, "\n"));
  takeStep(text, blockEnd.replaceAll(text, "\n"));
  takeStep(text, listItem.replaceAll(text, "\u2022 "));
  takeStep(text, anyTag().replaceAll(text, ""));
  // Decoded only once the tags are gone, so "&lt;b&gt;" survives as the visible text "<b>". Line
  // feeds written as "&#10;" still count in the blank-line step below.
  text = decodedCharacterReferences(text);
  takeStep(text, blankLines.replaceAll(text, "\n\n"));
  return std::string(platform::text::trimmingWhiteSpace(text));
}

std::string HTMLText::linked(std::string_view text) {
  static const BoundedRegex address("https?://[^\\s<\"]+", 0);
  // Escaping after linking would destroy the inserted tags. Done first, it also leaves "&" in an
  // address as "&amp;", as an attribute value needs.
  std::string escaped = escape(text);
  std::optional<std::string> withLinks = address.replaceAll(escaped, "<a href=\"$0\">$0</a>");
  return withLinks ? std::move(*withLinks) : escaped;
}

std::string HTMLText::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives what replacing &, <, > and " in turn gives: no entity
  // written here holds <, > or ", and & goes first.
  for (const char c : text) {
    // Going byte by byte cannot split a character: the bytes of a multi-byte UTF-8 sequence are
    // all 0x80 or above.
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string HTMLText::unescape(std::string_view text) {
  std::string out(text);
  replaceLiteral(out, "&lt;", "<");
  replaceLiteral(out, "&gt;", ">");
  replaceLiteral(out, "&quot;", "\"");
  // Must be last: run first, it would turn "&amp;lt;" into "&lt;", which the next pass would make
  // "<".
  replaceLiteral(out, "&amp;", "&");
  return out;
}

}  // namespace sorvenix::kit
