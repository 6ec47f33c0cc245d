// Cutting a text to a byte limit on character boundaries.
#include "plugin-kit/protocol/FileMessages.hpp"

#include "plugin-kit/RPCConnection.hpp"

#include <gtest/gtest.h>

using sorvenix::kit::HostTextResult;

namespace {

// The limit counts UTF-8 bytes, but the cut falls between characters as a reader sees them, which
// may span several code points. The truncated flag is set only if something was left off.
TEST(HostTextResult, CutsOnlyBetweenCharacters) {
  const std::string hello = "h\xC3\xA9llo";   // é precomposed: 6 bytes
  const std::string combining = "e\xCC\x81";  // e + combining acute: one character
  // Three 4-byte emoji and two 3-byte joiners. Between a and b the text is 20 bytes: a limit of 12
  // ends inside the family and keeps only a, while 19 keeps the family and drops b.
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes
  // Each flag is two 4-byte indicators. A limit of 12 has room for three, but the third is half a
  // flag, so 8 bytes remain.
  const std::string flags = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";           // two flags
  const struct {
    const char* name;
    std::string text;
    std::int64_t limit;
    std::string expected;
    bool truncated;
  } cases[] = {
      {"héllo at 2 keeps h", hello, 2, "h", true},
      {"héllo at 3 keeps hé", hello, 3, "h\xC3\xA9", true},
      {"héllo at 6 is whole", hello, 6, hello, false},
      {"héllo at 0 is empty", hello, 0, "", true},
      {"a letter and its mark at 1", combining, 1, "", true},
      {"a letter and its mark at 2", combining, 2, "", true},
      {"a letter and its mark at 3", combining, 3, combining, false},
      {"a ZWJ family inside", "a" + family + "b", 12, "a", true},
      {"a ZWJ family whole", "a" + family + "b", 19, "a" + family, true},
      {"regional indicators pair up", flags, 12, "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
      {"CR LF is one character", "a\r\nb", 2, "a", true},
      {"empty text at 0", "", 0, "", false},
      {"a negative limit is 0", hello, -5, "", true},
      {"a negative limit on nothing", "", -1, "", false},
      {"bad UTF-8 is repaired before the cut",
       "a\xFF"
       "b",
       4, "a\xEF\xBF\xBD", true},
  };
  // In the last row the repair turns 3 bytes into 5, as 0xFF becomes EF BF BD. The limit of 4 then
  // drops b, though the raw text would have fitted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HostTextResult result = HostTextResult::cutting(c.text, c.limit);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.truncated, c.truncated);
  }
}

TEST(HostTextResult, CutsWhereItsJSONFormWouldNotFitTheWire) {
  const struct {
    const char* name;
    std::string text;
    // Counts the text as written in JSON: a"b takes 1 + 2 + 1 bytes plus two quotes, 6 in all, so
    // a bound of 5 keeps a" and drops b.
    std::size_t maxWritten;  // quotes included
    std::string expected;
    bool truncated;
  } cases[] = {
      {"plain text that fits exactly", "abc", 5, "abc", false},
      {"one byte over", "abcd", 5, "abc", true},
      {"a quote is written as two", "a\"b", 5, "a\"", true},
      {"a control character as six", "a\x01", 7, "a", true},
      {"a line feed as two", "a\nb", 6, "a\nb", false},
      {"a character is never split", "h\xC3\xA9", 4, "h", true},
      {"no room for the quotes", "a", 1, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The byte limit of 1000 is above every text here, so only the written size can cut.
    const HostTextResult result = HostTextResult::cutting(c.text, 1000, c.maxWritten);
    EXPECT_EQ(result.text, c.expected);
    EXPECT_EQ(result.truncated, c.truncated);
  }

  // By default the answer fits one line of a connection, however generous
  // the byte limit: 3 MiB of control characters are 18 MiB written.
  const HostTextResult cut = HostTextResult::cutting(std::string(3u << 20, '\x01'), 100u << 20);
  EXPECT_TRUE(cut.truncated);
  const auto written = sorvenix::kit::encode(cut);
  ASSERT_TRUE(written);
  // The 64 bytes leave room for the keys and braces around the text, which take 26 here. The lower
  // bound below shows that the cut does not give away more than it must.
  EXPECT_LE(written->size(), HostTextResult::maxWrittenTextBytes + 64);
  EXPECT_GT(written->size(), HostTextResult::maxWrittenTextBytes - 64);
  EXPECT_LT(HostTextResult::maxWrittenTextBytes + 64, sorvenix::kit::RPCConnection::defaultLineBytes);
}

}  // namespace
