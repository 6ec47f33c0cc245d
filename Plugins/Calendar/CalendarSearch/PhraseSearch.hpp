// Internal: finding a phrase in a query as a phrase, on whole grapheme
// clusters, as the phrase tables are searched.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace sorvenix::calendar::detail {

// A text with its grapheme-cluster boundaries, worked out on first need (most
// searches find nothing and never need them). Not thread-safe; the text must
// outlive it and stay unchanged.
class GraphemeText {
 public:
  // Requires: text is valid UTF-8.
  explicit GraphemeText(std::string_view text) : text_(text) {}

  std::string_view text() const { return text_; }
  bool isBoundary(std::size_t offset);
  // The boundary before offset. Requires: 0 < offset, offset a boundary.
  std::size_t boundaryBefore(std::size_t offset);

 private:
  const std::vector<std::size_t>& boundaries();

  std::string_view text_;
  std::vector<std::size_t> boundaries_;  // empty until first needed
};

struct TextSpan {
  std::size_t begin;
  std::size_t end;
};

// The first occurrence of phrase in text that starts and ends on cluster
// boundaries and, when the phrase is Latin-led (its first scalar a letter
// below U+0250), has no letter (Alphabetic) as the cluster just before or
// just after it. Absent when there is none or phrase is empty.
std::optional<TextSpan> findPhrase(std::string_view phrase, GraphemeText& text);

// True when the code point that starts at offset is Alphabetic, the test
// that decides whether a letter touches a phrase.
bool isLetterAt(std::string_view text, std::size_t offset);

}  // namespace sorvenix::calendar::detail
