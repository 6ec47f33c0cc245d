/*
 * Checks the small text helpers of the interactive prompt: reading a number of seconds, showing
 * paths without raw control characters, and the tags that label a match.
 */
#include <gtest/gtest.h>

#include <optional>

#include "sorvenix-cli/Repl.hpp"

namespace sorvenix::cli {
namespace {

// The whole text must be the number: blanks around it or a unit after it refuse it, as does a
// value too large for a double. A negative number is returned as it is, so callers have to deal
// with it.
TEST(Repl, SleepSecondsAreAWholeFiniteDecimalNumber) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"0.5", 0.5},
      {"2", 2.0},
      {"1e-2", 0.01},
      {"+.25", 0.25},
      {"-1", -1.0},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"x", std::nullopt},
      {"1s", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sleepSeconds(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(Repl, ResultLinesEscapeControlCharacters) {
  const struct {
    // A view with its length, since one row holds a NUL that would end a C string early.
    std::string_view raw;
    const char* shown;
  } cases[] = {
      {"/r/plain name.txt", "/r/plain name.txt"},
      {"/r/two\nlines", "/r/two\\nlines"},
      {"/r/tab\there", "/r/tab\\there"},
      {"/r/\r\x1b[31mred\x7f", "/r/\\x0d\\x1b[31mred\\x7f"},
      {std::string_view("/r/nul\0x", 8), "/r/nul\\x00x"},
      {"/r/c1\xc2\x9b"
       "2J",
       "/r/c1\\xc2\\x9b2J"},                                                             // U+009B, a control too
      {"/r/caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8", "/r/caf\xc3\xa9 \xc2\xa0 \xe2\x80\xa8"},  // printable text
      {"/r/\xff\xfe\x9b", "/r/\xff\xfe\x9b"},                                            // not UTF-8: bytes as they are
      {"/r/back\\slash", "/r/back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(escapedControls(c.raw), c.shown) << c.shown;
}

// Equal widths keep the column after the tag aligned, hence the blank that pads "exact ".
TEST(Repl, TierTagsLineUp) {
  for (const std::string_view tag : Repl::tierTags) EXPECT_EQ(tag.size(), 6u);
  EXPECT_EQ(Repl::tierTags[0], "exact ");
  EXPECT_EQ(Repl::tierTags[3], "suffix");
}

}  // namespace
}  // namespace sorvenix::cli
