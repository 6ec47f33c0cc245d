// Preview: the builder of an item's preview page. A plug-in starts it with a
// title and an optional subtitle, adds fields, text, headings, lists and
// notes in reading order, may set a look, and takes html(): the body
// fragment it answers "items.preview" with. The host's fallback page is
// built with it too.
//
// html() is body content only (no doctype, html, head, body or styles; the
// showing page styles the classes meta, fields, text, muted, task, check,
// done), pieces without separators, in this order:
//   <h1>TITLE</h1>
//   <div class="meta">SUBTITLE</div>               when the subtitle is not empty
//   <table class="fields"><tr><th>LABEL</th><td>VALUE</td></tr>...</table>
//                                                  when there is a field
//   the body pieces, in the order added
//   the page marker of content() (PreviewContent.hpp); nothing when the look
//   holds a non-finite number
// Every text is escaped (HTMLText::escape); subtitles, field values, text
// blocks and list items are also linked (HTMLText::linked); titles, labels,
// headings and notes never are. content() carries the texts unescaped. A
// field's symbol and tags and the look appear only in the marker.
//
// Nothing here fails. Threads: a value (copies are independent); one
// preview is built by one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "plugin-kit/preview/PreviewContent.hpp"
#include "plugin-kit/preview/PreviewLook.hpp"

namespace sorvenix::kit {

class Preview {
 public:
  std::string title;
  std::optional<std::string> subtitle;  // shown when not empty; in the marker also when empty
  std::optional<PreviewLook> look;      // travels in the marker only

  explicit Preview(std::string title, std::optional<std::string> subtitle = std::nullopt);

  // A label/value row; nothing when value is absent or empty (a value of
  // spaces counts).
  void field(std::string label, std::optional<std::string> value, std::optional<std::string> symbol = std::nullopt);

  // A row of tags: the non-empty tags (not trimmed), joined by ", " as its
  // value; nothing when no tag is left.
  void field(std::string label, const std::vector<std::string>& tags, std::optional<std::string> symbol = std::nullopt);

  // <div class="text">: HTMLText::plain of text, trimmed, line breaks kept;
  // nothing when text is absent or that comes out empty.
  void text(const std::optional<std::string>& text);

  // <h2>; always added, also when empty.
  void heading(std::string text);

  // <ol> when ordered, else <ul>; nothing for no items. An item with a
  // checked state is a to-do: <li class="task"> with a check mark,
  // <span class="check done">✓</span> or <span class="check"></span>.
  // Item texts are not trimmed; an empty one still makes an item.
  void list(const std::vector<PreviewContent::ListItem>& items, bool ordered);

  // <p class="muted">; always added.
  void note(std::string text);

  PreviewContent content() const;
  std::string html() const;

 private:
  // Invariant: parts_ and blocks_ describe the same body, piece for block.
  std::vector<std::string> parts_;
  std::vector<PreviewContent::Block> blocks_;
  std::vector<PreviewContent::Field> fields_;
};

}  // namespace sorvenix::kit
