// PreviewPage: the host's page around a plug-in's preview HTML, and the
// preview HTML the host makes itself for an item without one.
//
//   page      a complete page: a head with a Content-Security-Policy that
//             allows no script, frame, fetch or outside resource (inline
//             styles, and images only as data: addresses), a meta
//             "sorvenix-item" holding the item's address, the title, the
//             host's style sheet; then sanitized(body) as the page's body.
//             Address and title are escaped (HTMLText::escape), so neither
//             can end its attribute or element.
//   sanitized the HTML without its active parts, in four passes, each on the
//             result of the one before (case-insensitive, "." matching line
//             ends):
//               1. script, iframe, frame, frameset, object, embed, applet,
//                  form, template and noscript elements go with their
//                  content, up to the nearest closing tag of the same name;
//               2. every remaining opening or closing tag of those names and
//                  of meta, base, link, input, button, textarea, select and
//                  portal goes (its content stays);
//               3. white space followed by an on...= attribute with its
//                  value goes, inside tags and in plain text alike;
//               4. href, src, action, formaction and xlink:href values that
//                  start with javascript: or vbscript: become "#".
//             Comments stay, so a preview's content marker survives. The
//             passes are no security boundary by themselves (the policy of
//             page is); they keep the page tidy where the policy would
//             block. Each pass has a work bound (BoundedRegex.hpp): on
//             markup that would make a pass run long (half a megabyte of
//             unclosed "<script", say) the whole input comes back escaped
//             instead, shown as text; ordinary pages never reach the bound.
//   fallback  preview HTML from plain item data, built with the kit's
//             Preview (so it carries the content marker): title; the kind,
//             then " · " and the subtitle when there is one (an empty one
//             too), as the subtitle line; the text made plain (HTMLText::plain) as
//             its text block, without leading lines that are blank or
//             repeat the title (white space ignored); and when truncated a
//             note saying the text was cut.
//
// The bounds maxHTML and maxText are for callers; these functions take any
// size. None fails. Bytes that are not well-formed UTF-8 pass through.
// Threads: pure functions, callable from every thread at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::host {

struct PreviewPage {
  PreviewPage() = delete;

  // The largest preview HTML callers pass in, in bytes (the bound on
  // "items.preview" answers).
  static constexpr std::size_t maxHTML = 524'288;
  // The largest text meant for a fallback page, in bytes; a longer text is
  // cut by the caller, who says so with `truncated`.
  static constexpr std::size_t maxText = 131'072;

  static std::string page(std::string_view title, std::string_view address, std::string_view body);
  static std::string sanitized(std::string_view html);
  static std::string fallback(std::string_view title, std::string_view kind, const std::optional<std::string>& subtitle,
                              std::string_view text, bool truncated);
};

}  // namespace sorvenix::host
