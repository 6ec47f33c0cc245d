/*
 * Builds the HTML shown as an item's preview. page() puts a body into a fixed head with a content
 * policy and the style sheet, after sanitized() has run it through four regular-expression passes
 * that strip or rewrite active markup. fallback() instead makes its markup from an item's plain
 * text, through the kit's Preview. The patterns and the style sheet are built on first use and
 * shared by later calls.
 */
#include "plugin-host/PreviewPage.hpp"

#include <unicode/uregex.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <vector>

#include "Platform/Localization/Localized.hpp"
#include "plugin-kit/preview/Preview.hpp"
#include "plugin-kit/preview/html/BoundedRegex.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"
#include "plugin-kit/preview/html/WhiteSpace.hpp"

namespace sorvenix::host {
namespace {

using kit::BoundedRegex;
using kit::HTMLText;

// One CSS rule, its views pointing at string literals. The order of the rules in the table counts:
// between equally specific selectors CSS lets the later one win, so the dark ":root" has to follow
// the light one to override its colours.
struct StyleRule {
  std::string_view selector;
  std::string_view declarations;
  bool dark = false;  // inside the dark-scheme media query
};

// The selectors match what the kit's Preview writes: h1 title, .meta
// subtitle, .fields table, .text blocks, .muted notes, li.task with .check.
constexpr std::array<StyleRule, 22> styleRules{{
    {":root",
     "color-scheme: light dark; --ink: #1d1d1f; --soft: #6e6e73; --line: rgba(0,0,0,.09); --card: rgba(0,0,0,.035); "
     "--page: #fbfbfd; --accent: #0a84ff;"},
    {":root",
     "--ink: #f5f5f7; --soft: #98989d; --line: rgba(255,255,255,.11); --card: rgba(255,255,255,.06); --page: #1c1c1e;",
     true},
    {"body",
     "font: 15px/1.55 -apple-system, sans-serif; color: var(--ink); background: var(--page); margin: 0; padding: 34px "
     "38px 40px; max-width: 680px; -webkit-font-smoothing: antialiased;"},
    {"h1", "font-size: 26px; line-height: 1.2; font-weight: 700; letter-spacing: -.01em; margin: 0 0 6px;"},
    {"h2", "font-size: 17px; font-weight: 600; margin: 22px 0 6px;"},
    {"a", "color: var(--accent); text-decoration: none; word-break: break-all;"},
    {".meta, .muted", "color: var(--soft);"},
    {".meta", "font-size: 14px; font-weight: 500; margin-bottom: 22px;"},
    {".muted", "font-size: 12px;"},
    {".fields",
     "border-collapse: separate; border-spacing: 0; width: 100%; margin-bottom: 20px; background: var(--card); "
     "border-radius: 16px;"},
    {".fields th",
     "text-align: left; color: var(--soft); font-weight: 500; font-size: 13px; padding: 10px 18px; vertical-align: "
     "top; white-space: nowrap; width: 1%;"},
    {".fields td", "padding: 10px 18px 10px 0;"},
    {".fields tr + tr th, .fields tr + tr td", "border-top: 1px solid var(--line);"},
    {".text", "white-space: pre-wrap; word-wrap: break-word;"},
    {"img", "max-width: 100%; border-radius: 10px;"},
    {"table:not(.fields)", "border-collapse: collapse;"},
    {"table:not(.fields) th, table:not(.fields) td", "border: 1px solid var(--line); padding: 4px 10px;"},
    {"ul, ol", "padding-left: 22px;"},
    {"li", "margin: 3px 0;"},
    {"li.task", "list-style: none; margin-left: -22px;"},
    {".check",
     "display: inline-block; width: 15px; height: 15px; box-sizing: border-box; border: 1.5px solid var(--soft); "
     "border-radius: 50%; margin-right: 9px; text-align: center; font-size: 10px; line-height: 12px; vertical-align: "
     "-2px;"},
    {".check.done", "background: var(--accent); border-color: var(--accent); color: white;"},
}};

// Joined once, on the first call. The entry "li" with "margin: 3px 0;" becomes "li { margin: 3px
// 0; }", and a dark rule gets the media query wrapped around that.
const std::string& styleSheet() {
  static const std::string sheet = [] {
    std::string text;
    for (const StyleRule& rule : styleRules) {
      if (!text.empty()) text += ' ';
      std::string written = std::string(rule.selector) + " { " + std::string(rule.declarations) + " }";
      text += rule.dark ? "@media (prefers-color-scheme: dark) { " + written + " }" : written;
    }
    return text;
  }();
  return sheet;
}

// DOTALL lets the ".*?" in activeElements() run across line breaks, so an element spanning several
// lines still matches.
constexpr std::uint32_t sanitizerFlags = UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL;

// Matches an element together with its content. The \1 asks for a closing tag of the same name,
// and the lazy ".*?" stops at the first one: in "<script>a</script>b<script>c</script>" two
// matches are found and "b" stays.
const BoundedRegex& activeElements() {
  static const BoundedRegex pattern(
      R"(<\s*(script|iframe|frame|frameset|object|embed|applet|form|template|noscript)\b.*?<\s*/\s*\1\s*>)",
      sanitizerFlags);
  return pattern;
}

// Matches single tags, opening or closing, and leaves the text between them: "<button>Go</button>"
// becomes "Go". It takes what activeElements() left, such as an element never closed, and names
// like meta and base that the other pattern doesn't list.
const BoundedRegex& activeTags() {
  static const BoundedRegex pattern(
      R"(<\s*/?\s*(script|iframe|frame|frameset|object|embed|applet|form|template|noscript|meta|base|link|input|button|textarea|select|portal)\b[^>]*>)",
      sanitizerFlags);
  return pattern;
}

// Plainly "\s+on[a-z]+...", which retries a run of white space from each of
// its characters: quadratic in the run, so an indented page would run into
// the work bound. A match never starts after white space (a search starts at
// the text's start or after a match, whose last character is a quote or no
// space, and a match starting inside a run would also match from the run's
// first character), so the look-behind changes no result.
const BoundedRegex& eventHandlers() {
  static const BoundedRegex pattern(R"((?<!\s)\s+on[a-z]+\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))", sanitizerFlags);
  return pattern;
}

// Group 1 is the attribute's name, which sanitized() writes back. Group 2 is the opening quote, or
// empty for an unquoted value, and \2 asks for the same at the end.
const BoundedRegex& scriptLinks() {
  static const BoundedRegex pattern(
      R"((href|src|action|formaction|xlink:href)\s*=\s*(["']?)\s*(javascript|vbscript):[^"'\s>]*\2)", sanitizerFlags);
  return pattern;
}

// `text` without any white space (kit::isWhiteSpace); ill-formed bytes stay.
std::string withoutWhiteSpace(std::string_view text) {
  std::string kept;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with 32-bit offsets, hence the bound.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  for (std::int32_t at = 0; at < length;) {
    const std::int32_t start = at;
    UChar32 c;
    U8_NEXT(bytes, at, length, c);
    // U8_NEXT moves `at` past one character and sets `c` negative for ill-formed bytes, which must
    // not reach the white-space test.
    if (c >= 0 && kit::isWhiteSpace(static_cast<char32_t>(c))) continue;
    kept.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
  }
  return kept;
}

// Splits at line feeds. The views point into `text`, whose owner must outlive the list. The list
// is never empty: "" gives one empty line, and "a\n" gives "a" and "".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> list;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      list.push_back(text.substr(start));
      return list;
    }
    list.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::string PreviewPage::page(std::string_view title, std::string_view address, std::string_view body) {
  // The policy stands in the head, ahead of the body it governs. It refuses every load except
  // images from data: URLs, and 'unsafe-inline' for styles is what lets the style element below
  // take effect.
  std::string html =
      "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
      "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\"><meta name=\"sorvenix-item\" "
      "content=\"";
  html += HTMLText::escape(address);
  html += "\"><title>";
  html += HTMLText::escape(title);
  html += "</title><style>";
  html += styleSheet();
  html += "</style></head><body>";
  html += sanitized(body);
  html += "</body></html>";
  return html;
}

// The order of the passes matters. Whole elements go first: were the tags stripped before that, a
// script's code would stay behind as visible text. Each pass works on the result of the one
// before, and an empty optional skips the rest.
std::string PreviewPage::sanitized(std::string_view html) {
  // A pass that ran out of its work bound gives nothing; half-sanitised
  // markup is never shown, the page falls back to showing the source.
  std::optional<std::string> text = activeElements().replaceAll(html, "");
  if (text) text = activeTags().replaceAll(*text, "");
  if (text) text = eventHandlers().replaceAll(*text, "");
  if (text) {
    // The attribute stays but leads nowhere: href="javascript:run()" becomes href="#". The quotes
    // are written here because the match took in the original ones.
    text = scriptLinks().replaceAll(*text, [](const kit::RegexMatch& match, std::string& out) {
      out.append(match.group(1));
      out.append("=\"#\"");
    });
  }
  if (!text) return HTMLText::escape(html);
  return std::move(*text);
}

std::string PreviewPage::fallback(std::string_view title, std::string_view kind,
                                  const std::optional<std::string>& subtitle, std::string_view text, bool truncated) {
  // Must stay a named local, since the views in `all` point into it.
  const std::string plain = HTMLText::plain(text);
  const std::vector<std::string_view> all = lines(plain);
  const std::string bareTitle = withoutWhiteSpace(title);
  std::size_t first = 0;
  // Skips leading blank lines and lines repeating the title, which the preview is given
  // separately. Spacing is ignored: with the title "Weekly Report", the lines "", "Weekly
  // Report", "Body" give first = 2. The first other line ends the skipping, so a later repeat is
  // kept. When every line is skipped, the body is empty.
  while (first < all.size() &&
         (kit::trimmed(all[first]).empty() || withoutWhiteSpace(all[first]) == bareTitle)) {
    ++first;
  }
  std::string body;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (i > first) body += '\n';
    body += all[i];
  }

  std::string subtitleLine(kind);
  // The kind "Note" with the subtitle "Work" reads "Note · Work"; without a subtitle the kind
  // stands alone.
  if (subtitle) subtitleLine += " \u00B7 " + *subtitle;
  kit::Preview preview{std::string(title), std::move(subtitleLine)};
  preview.text(body);
  if (truncated) {
    preview.note(platform::localization::localized(
        "Too long to show all of it here: this is the beginning. Open it to see the rest.",
        "Preview of an item: a note under a text that was cut because it is too long"));
  }
  return preview.html();
}

}  // namespace sorvenix::host
