/*
 * Builds the same preview in two forms at once: each call that adds to the body stores a finished
 * HTML piece and a structured block made from the same input. Field rows are kept only as data and
 * become table rows when html() runs. html() puts the heading, subtitle and table before the
 * stored pieces and ends with the marker made from content(). The public title, subtitle and look
 * are read only at that point, so changes to them count until then, while a body piece is fixed
 * once added.
 */
#include "plugin-kit/preview/Preview.hpp"

#include <utility>

#include "Platform/Text/WhiteSpace.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"

namespace sorvenix::kit {
namespace {

using Kind = PreviewContent::Block::Kind;

// The optional is tested for presence and then for its value: a present false still makes a to-do,
// with an empty check box.
std::string listItemHTML(const PreviewContent::ListItem& item) {
  std::string html = item.checked ? "<li class=\"task\">" : "<li>";
  if (item.checked)
    html += *item.checked ? "<span class=\"check done\">\u2713</span>" : "<span class=\"check\"></span>";
  html += HTMLText::linked(item.text);
  html += "</li>";
  return html;
}

}  // namespace

// Inside the initializers the names in std::move mean the parameters, which hide the members of
// the same name.
Preview::Preview(std::string title, std::optional<std::string> subtitle)
    : title(std::move(title)), subtitle(std::move(subtitle)) {}

void Preview::field(std::string label, std::optional<std::string> value, std::optional<std::string> symbol) {
  if (!value || value->empty()) return;
  fields_.push_back({std::move(label), std::move(*value), std::move(symbol), std::nullopt});
}

void Preview::field(std::string label, const std::vector<std::string>& tags, std::optional<std::string> symbol) {
  std::vector<std::string> kept;
  std::string joined;
  for (const std::string& tag : tags) {
    if (tag.empty()) continue;
    // Testing kept puts separators only between tags that stay: "a", "" and "b" give "a, b".
    if (!kept.empty()) joined += ", ";
    joined += tag;
    kept.push_back(tag);
  }
  if (kept.empty()) return;
  // The row carries the separate tags beside the joined value, so a tag that itself contains ", "
  // can still be told apart.
  fields_.push_back({std::move(label), std::move(joined), std::move(symbol), std::move(kept)});
}

void Preview::text(const std::optional<std::string>& text) {
  if (!text) return;
  // Trimming follows the conversion, so input that HTMLText::plain reduces to white space adds
  // neither piece nor block.
  std::string plain(platform::text::trimmingWhiteSpace(HTMLText::plain(*text)));
  if (plain.empty()) return;
  // The HTML piece must be made first, because the next statement moves the text away.
  parts_.push_back("<div class=\"text\">" + HTMLText::linked(plain) + "</div>");
  blocks_.push_back({.kind = Kind::text, .text = std::move(plain)});
}

void Preview::heading(std::string text) {
  parts_.push_back("<h2>" + HTMLText::escape(text) + "</h2>");
  blocks_.push_back({.kind = Kind::heading, .text = std::move(text)});
}

void Preview::list(const std::vector<PreviewContent::ListItem>& items, bool ordered) {
  if (items.empty()) return;
  std::string html = ordered ? "<ol>" : "<ul>";
  for (const auto& item : items) html += listItemHTML(item);
  html += ordered ? "</ol>" : "</ul>";
  parts_.push_back(std::move(html));
  // A bulleted list leaves ordered absent instead of storing false, so the key does not appear in
  // the marker's JSON.
  blocks_.push_back(
      {.kind = Kind::list, .items = items, .ordered = ordered ? std::optional<bool>(true) : std::nullopt});
}

void Preview::note(std::string text) {
  parts_.push_back("<p class=\"muted\">" + HTMLText::escape(text) + "</p>");
  blocks_.push_back({.kind = Kind::note, .text = std::move(text)});
}

PreviewContent Preview::content() const {
  // Everything is copied, so the builder can be extended and read again afterwards.
  return PreviewContent{.title = title, .subtitle = subtitle, .fields = fields_, .blocks = blocks_, .look = look};
}

std::string Preview::html() const {
  std::string html = "<h1>" + HTMLText::escape(title) + "</h1>";
  if (subtitle && !subtitle->empty()) html += "<div class=\"meta\">" + HTMLText::linked(*subtitle) + "</div>";
  if (!fields_.empty()) {
    html += "<table class=\"fields\">";
    for (const auto& row : fields_) {
      html += "<tr><th>" + HTMLText::escape(row.label) + "</th><td>" + HTMLText::linked(row.value) + "</td></tr>";
    }
    html += "</table>";
  }
  for (const auto& part : parts_) html += part;
  // PreviewContent::fromPage takes the last opening text in a page, so the marker goes after all
  // other pieces of this fragment.
  html += content().comment();
  return html;
}

}  // namespace sorvenix::kit
