// Text in which web links are found, marked as links and, when long, shown
// shortened: body text and list items of the cards go through it.
//
// Links are found by our own scanner: "http://", "https://" (the scheme in
// any case) and "www." hosts at a word start, running to the next space,
// quote or angle bracket, with trailing punctuation and unbalanced closing
// brackets left out. A "www." host stands for "http://" and the host. Only
// links whose scheme is exactly "http" or "https" are kept, so a link
// written "HTTP://" and an e-mail address stay plain text.
//
// Pure functions of their arguments; any thread.
#pragma once

#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::preview {

// A text with its link runs (byte ranges, in order, not overlapping).
struct AttributedText {
  std::string text;
  std::vector<TextLink> links;
};

// The parts of an http(s) URL that its display form needs.
struct WebURL {
  std::string scheme;                // as written
  std::string host;                  // without user, password and port; may be empty
  std::string path;                  // percent-decoded; "" when there is none
  std::optional<std::string> query;  // after "?", as written
};

// Splits an absolute URL "scheme://authority/path?query#fragment".
// nullopt when it is not of that form.
std::optional<WebURL> parseWebURL(std::string_view url);

namespace linked {

// Texts longer than this many characters (grapheme clusters) are cut to it
// and end in "…" before anything else is done.
constexpr std::size_t kMaximumCharacters = 40000;

// Link runs of at least this many characters show their short form.
constexpr std::size_t kShortenedFrom = 47;

// The text as it is shown (repaired to UTF-8, cut as above) with its link
// runs. Text without a lower-case "http" anywhere gets no links. A run of
// kShortenedFrom characters or more is replaced by `shortened` of its URL,
// still carrying the whole URL.
AttributedText attributed(std::string_view text);

// The display form of a URL (`short` in Swift terms): the host without a
// leading "www.", then the path and "?" and the query; a tail of exactly "/"
// is dropped, a tail of 19 characters or more becomes its first 16 and "…".
std::string shortened(const WebURL& url);

}  // namespace linked

// `text` with its links found, in `style`; link runs are drawn in
// `linkColour` and open in the browser when clicked in a window.
View linkedText(std::string_view text, TextStyle style, Colour linkColour);

}  // namespace sorvenix::preview
