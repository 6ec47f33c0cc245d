// What one query may cost: each bound refused with its own message, and
// queries at the bounds let through.
#include "SorvenixCore/query/QueryBounds.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvenix::core {
namespace {

// `count` words made by `word(i)`, joined by `separator`.
template <class Word>
std::string joined(std::size_t count, const std::string& separator, Word word) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i ? separator : "") + word(i);
  return text;
}

std::string numbered(std::size_t i) { return "w" + std::to_string(i); }

TEST(QueryBounds, EachBoundIsRefusedByName) {
  using B = QueryBounds;
  struct Case {
    std::string text;
    std::string refusal;  // empty: allowed
  };
  const auto negated = [](std::size_t i) { return "!" + numbered(i); };
  const auto extension = [](std::size_t i) { return "e" + std::to_string(i); };
  const auto path = [](std::size_t i) { return "docs/" + numbered(i); };
  const Case cases[] = {
      {"report ext:pdf", ""},
      {joined(B::maxTerms, " ", numbered), ""},
      {joined(B::maxAlternatives, "|", numbered), ""},
      {"ext:" + joined(B::maxAlternatives, ";", extension), ""},
      {joined(B::maxPathTerms, " ", path) + " path:x", "too many path terms in the query: 5 (at most 4)"},
      {joined(B::maxPathTerms, "|", path), ""},
      {std::string(B::maxBytes, 'a'), ""},
      // Bars and blanks that make no literal count for nothing.
      {"a" + std::string(200, '|') + "b" + std::string(1000, ' '), ""},
      {joined(B::maxTerms + 1, " ", numbered), "too many terms in the query: 33 (at most 32)"},
      {joined(2000, " ", negated), "too many terms in the query: 2000 (at most 32)"},
      {joined(B::maxAlternatives + 1, "|", numbered), "too many alternatives in the query: 33 (at most 32)"},
      {joined(5000, "|", numbered), "too many alternatives in the query: 5000 (at most 32)"},
      // Alternatives of different terms add up; an extension list counts per extension.
      {joined(20, "|", numbered) + " " + joined(20, "|", numbered), "too many alternatives in the query: 40 (at most 32)"},
      {"ext:" + joined(40, ";", extension), "too many alternatives in the query: 40 (at most 32)"},
      {std::string(B::maxBytes + 1, 'a'), "query too long: 4097 bytes (at most 4096)"},
      // Beyond what is parsed, the length alone is told.
      {joined(12000, "|", numbered), "query too long: 72889 bytes (at most 4096)"},
  };
  for (const Case& c : cases) {
    const QueryBounds::Checked checked = QueryBounds::check(c.text);
    EXPECT_EQ(checked.refusal, c.refusal) << c.text.substr(0, 80);
    // The parse comes with the answer exactly when the text is allowed.
    EXPECT_EQ(checked.query.has_value(), c.refusal.empty()) << c.text.substr(0, 80);
  }
}

TEST(QueryBounds, LongQueriesAreLoggedShortenedBetweenCharacters) {
  EXPECT_EQ(QueryBounds::forLog("report ext:pdf"), "report ext:pdf");
  const std::string edge(QueryBounds::maxLoggedBytes, 'a');
  EXPECT_EQ(QueryBounds::forLog(edge), edge);
  // "é" is two bytes: the one that would be cut in two is left out whole.
  const std::string accented = std::string(QueryBounds::maxLoggedBytes - 1, 'a') + "\xC3\xA9" + std::string(50, 'b');
  EXPECT_EQ(QueryBounds::forLog(accented),
            std::string(QueryBounds::maxLoggedBytes - 1, 'a') + "… (" + std::to_string(accented.size()) + " bytes)");
}

}  // namespace
}  // namespace sorvenix::core
