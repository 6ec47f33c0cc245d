// The old text form of property lists: what parses, what does not, and
// that every string survives quoting and parsing.
#include "Platform/TextImporters/OldStylePropertyList.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace importers = sorvenix::platform::importers;
using importers::PropertyValue;

namespace {

TEST(OldStylePropertyList, ParsesValuesAndRefusesMalformedText) {
  // Accepts both comment styles, both kinds of quotes, unquoted words, a comma after the last
  // array element, and data with mixed case and spaces between its bytes.
  const std::optional<PropertyValue> value = importers::parseOldStylePropertyList(
      "/* comment */ { key = \"quoted \\\"value\\\"\"; bare = a.b-c/d; list = (one, 'two', (three),); "
      "data = <0fBD 12>; nested = { inner = x; }; // trailing comment\n }");
  ASSERT_TRUE(value && value->isDictionary());
  EXPECT_EQ(value->find("key")->string, "quoted \"value\"");
  EXPECT_EQ(value->find("bare")->string, "a.b-c/d");
  const PropertyValue* list = value->find("list");
  ASSERT_TRUE(list && list->isArray());
  ASSERT_EQ(list->array.size(), 3u);
  EXPECT_EQ(list->array[1].string, "two");
  EXPECT_TRUE(list->array[2].isArray());
  // Data is accepted, but only as a value of another kind, not as a string.
  EXPECT_EQ(value->find("data")->kind, PropertyValue::Kind::other);
  EXPECT_EQ(value->find("nested")->find("inner")->string, "x");

  // A dictionary needs the semicolon even after its last entry, while an array may end in a comma
  // but not hold an empty element. Data needs whole bytes, so three digits are refused, and
  // nothing may follow the outermost value.
  for (const char* bad : {"", "{ key = value }", "{ key value; }", "{ key = \"open; }", "(a b)", "<0f1>", "<zz>",
                          "{ a = b; } trailing", "{ = b; }", "(a,,b)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(importers::parseOldStylePropertyList(bad));
  }
  // Deep nesting must end in a refusal and not exhaust the stack. The next check sets the other
  // bound: 200 closed levels must still parse.
  EXPECT_FALSE(importers::parseOldStylePropertyList(std::string(100000, '(')));
  EXPECT_TRUE(importers::parseOldStylePropertyList(std::string(200, '(') + std::string(200, ')')));
}

// Octal 101 is 65, "A", and octal 351 is 0xE9, taken as U+00E9. \U accepts fewer than four digits.
// A surrogate pair is joined: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone half becomes U+FFFD
// and the character after it is kept. An unknown escape such as \q loses only its backslash.
TEST(OldStylePropertyList, EscapesResolve) {
  const struct {
    const char* quoted;
    std::string expected;
  } cases[] = {
      {"\"a\\nb\\tc\\rd\"", "a\nb\tc\rd"},
      {"\"\\a\\b\\f\\v\"", "\a\b\f\v"},
      {"\"\\\\ \\' \\q\"", "\\ ' q"},
      {"\"\\101\\7\\351\"", "A\a\xC3\xA9"},
      {"\"\\U00e9\\U20AC\\U41\"",
       "\xC3\xA9\xE2\x82\xAC"
       "A"},
      {"\"\\UD83D\\UDE00\"", "\xF0\x9F\x98\x80"},
      {"\"\\UD83Dx\"", "\xEF\xBF\xBDx"},
      {"\"\\UDE00\"", "\xEF\xBF\xBD"},
      {"\"raw caf\xC3\xA9\"", "raw caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    const std::optional<PropertyValue> value = importers::parseOldStylePropertyList(c.quoted);
    ASSERT_TRUE(value && value->isString());
    EXPECT_EQ(value->string, c.expected);
  }
}

TEST(OldStylePropertyList, QuotedStringsReadBackUnchanged) {
  // Holds the syntax characters, control characters and UTF-8 sequences of two to four bytes, each
  // kept whole so that the joined text stays valid. The zero byte needs the length constructor, as
  // a plain literal would end before it.
  const std::vector<std::string> pieces{"a",
                                        " ",
                                        "\"",
                                        "\\",
                                        "'",
                                        "\n",
                                        "\r",
                                        "\t",
                                        ";",
                                        "=",
                                        "(",
                                        "}",
                                        "<",
                                        "/*",
                                        std::string(1, '\0'),
                                        "\x01",
                                        "\x1f",
                                        "\x7f",
                                        "\xC3\xA9",
                                        "\xE2\x82\xAC",
                                        "\xF0\x9F\x98\x80"};
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(29);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    // Joins 0 to 23 pieces; the length is drawn once, before the loop, and 0 leaves an empty
    // string to quote.
    for (int length = static_cast<int>(random() % 24); length > 0; --length) text += pieces[random() % pieces.size()];
    const std::string quoted = importers::quoteOldStyleString(text);
    SCOPED_TRACE(quoted);
    // A quoted string must stay on one line, so line breaks have to be written as escapes.
    EXPECT_EQ(quoted.find('\n'), std::string::npos);
    const std::optional<PropertyValue> value = importers::parseOldStylePropertyList(quoted);
    ASSERT_TRUE(value && value->isString());
    EXPECT_EQ(value->string, text);
  }
}

}  // namespace
