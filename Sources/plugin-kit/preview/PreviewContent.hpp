// PreviewContent: what a preview page shows, in structured form, and the
// page marker that carries it inside the page so that a reader in another
// program can draw it natively.
//
// JSON (Codec.hpp rules): {"title", "subtitle"?, "fields": [Field],
// "blocks": [Block], "look"?}; Field (PreviewField.hpp); ListItem {"text",
// "checked"?}; Block {"kind": "text"|"heading"|"list"|"note", "text"?,
// "items"?, "ordered"?}. Absent optionals are left out, never null; unknown
// keys are ignored; any other "kind" fails the whole content. The marker's
// JSON is compact, in declaration order, with "/" written as "\/".
//
// Page marker, an interchange format shared by the kit, the host and the
// preview renderer: "<!--sorvenix-preview:" + standard base64 (RFC 4648
// alphabet with "+" and "/", "=" padding, no line breaks) of the UTF-8 JSON
// + "-->". For {"title":"a","fields":[],"blocks":[]} that is
//   <!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJibG9ja3MiOltdfQ==-->
// The base64 alphabet holds neither "-" nor ">", so the payload never holds
// the closing text.
//
// Threads: plain values and pure functions.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/preview/PreviewField.hpp"
#include "plugin-kit/preview/PreviewLook.hpp"

namespace sorvenix::kit {

struct PreviewContent {
  using Field = PreviewField;

  struct ListItem {
    std::string text = {};
    std::optional<bool> checked = {};  // present: a to-do item, done or not
    friend bool operator==(const ListItem&, const ListItem&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{field("text", &ListItem::text), field("checked", &ListItem::checked)};
    }
  };

  struct Block {
    enum class Kind { text, heading, list, note };  // note: a muted remark
    Kind kind = Kind::text;
    std::optional<std::string> text = {};             // text, heading and note blocks
    std::optional<std::vector<ListItem>> items = {};  // list blocks
    std::optional<bool> ordered = {};                 // list blocks: true when numbered
    friend bool operator==(const Block&, const Block&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{field("kind", &Block::kind), field("text", &Block::text), field("items", &Block::items),
                        field("ordered", &Block::ordered)};
    }
  };

  static constexpr std::string_view opening = "<!--sorvenix-preview:";
  static constexpr std::string_view closing = "-->";

  std::string title = {};
  std::optional<std::string> subtitle = {};
  std::vector<Field> fields = {};  // in display order
  std::vector<Block> blocks = {};  // the body, in display order
  std::optional<PreviewLook> look = {};
  friend bool operator==(const PreviewContent&, const PreviewContent&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("title", &PreviewContent::title), field("subtitle", &PreviewContent::subtitle),
                      field("fields", &PreviewContent::fields), field("blocks", &PreviewContent::blocks),
                      field("look", &PreviewContent::look)};
  }

  // The page marker of this content; the empty text when it cannot be
  // encoded (a non-finite double in the look), so a page built from it has
  // no marker.
  std::string comment() const;

  // Whether `page` holds the opening text anywhere (literal, case-sensitive),
  // with or without a payload and closing text.
  static bool isIn(std::string_view page);

  // Reads a page (PageReading.cpp):
  //  1. The last opening text in the page and the first closing text after
  //     it enclose the payload, taken verbatim; strict base64 (padding
  //     required, nothing outside the alphabet, no white space), then the
  //     JSON above. When all of that holds, the result is that content,
  //     whatever the HTML around it says. Otherwise (no opening, no closing
  //     after it, bad base64, JSON that does not decode) the fallback
  //     follows; an earlier marker is not tried.
  //  2. Fallback: the text inside the first <body ...> element (the tags in
  //     any case, the opening one with attributes, the closing one with
  //     white space before its ">"); no body gives no value.
  //  3. Title: the text inside the first <title> element, its character
  //     references decoded (html/Entities.hpp), not trimmed; "" without one.
  //  4. Text: the body with "<br>" after every end of h1-h6, tr, table, ul
  //     and ol, " · " before neighbouring table cells, then HTMLText::plain
  //     and trimmed; when it starts with the title (as Unicode text), the
  //     title's characters are dropped and the rest trimmed again.
  //  5. Result: that title, no subtitle, no fields, one text block with the
  //     text (none when it is empty), no look.
  // Pattern passes run under BoundedRegex's work bound: a pass that runs out
  // is left out, a search that runs out finds nothing.
  static std::optional<PreviewContent> fromPage(std::string_view page);
};

template <>
struct EnumStrings<PreviewContent::Block::Kind> {
  using Kind = PreviewContent::Block::Kind;
  static constexpr std::array cases{
      std::pair{Kind::text, std::string_view("text")}, std::pair{Kind::heading, std::string_view("heading")},
      std::pair{Kind::list, std::string_view("list")}, std::pair{Kind::note, std::string_view("note")}};
};

}  // namespace sorvenix::kit
