#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Platform/Text/WhiteSpace.hpp"

namespace sorvenix::platform::text {
namespace {

TEST(WhiteSpace, BlanksAreTabAndSpaceSeparatorsWhiteSpaceAddsLineBreaks) {
  struct Row {
    char32_t c;
    bool blank;
    bool white;
  };
  const Row rows[] = {
      {U' ', true, true},     {U'\t', true, true},    {0x00A0, true, true},  // no-break space
      {0x3000, true, true},   {0x202F, true, true},   {0x1680, true, true},  // ogham space mark
      {U'\n', false, true},   {U'\r', false, true},   {0x000B, false, true},
      {0x000C, false, true},  {0x0085, false, true},  {0x2028, false, true},
      {0x2029, false, true},  {0x200B, false, false},  // zero-width space is no separator
      {0x180E, false, false},                          // Mongolian vowel separator left Zs in Unicode 6.3
      {0xFEFF, false, false}, {U'a', false, false},   {0x1C, false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(isBlank(row.c), row.blank) << std::hex << static_cast<std::uint32_t>(row.c);
    EXPECT_EQ(isWhiteSpace(row.c), row.white) << std::hex << static_cast<std::uint32_t>(row.c);
  }
}

TEST(WhiteSpace, TrimmingKeepsTheInsideAndIllFormedBytes) {
  struct Row {
    std::string_view text;
    std::string_view blanksTrimmed;
    std::string_view whiteSpaceTrimmed;
  };
  const Row rows[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {"\xC2\xA0word\xE3\x80\x80", "word", "word"},  // no-break and ideographic space
      {" a  b ", "a  b", "a  b"},
      {"\n a \r\n", "\n a \r\n", "a"},  // line breaks are no blanks
      {"\xE2\x80\xA8x\xC2\x85", "\xE2\x80\xA8x\xC2\x85", "x"},
      {" \xFF ", "\xFF", "\xFF"},      // an ill-formed byte is text
      {"\xC2 x", "\xC2 x", "\xC2 x"},  // a cut sequence too
      {"\xE3\x80 ", "\xE3\x80", "\xE3\x80"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(trimmingBlanks(row.text), row.blanksTrimmed) << row.text;
    EXPECT_EQ(trimmingWhiteSpace(row.text), row.whiteSpaceTrimmed) << row.text;
  }
  const std::string_view text = "  kept  ";
  const std::string_view trimmed = trimmingBlanks(text);
  EXPECT_EQ(trimmed.data(), text.data() + 2);  // a view into the text
}

TEST(WhiteSpace, ACharacterStartsWithWhiteSpaceByItsFirstCodePoint) {
  EXPECT_TRUE(startsWithWhiteSpace(" "));
  EXPECT_TRUE(startsWithWhiteSpace("\r\n"));
  EXPECT_TRUE(startsWithWhiteSpace("\xE3\x80\x80"));
  EXPECT_TRUE(startsWithWhiteSpace(" \xCC\x81"));  // space + combining acute: one character
  EXPECT_FALSE(startsWithWhiteSpace(""));
  EXPECT_FALSE(startsWithWhiteSpace("a "));
  EXPECT_FALSE(startsWithWhiteSpace("\xE3\x80"));  // cut short
  EXPECT_FALSE(startsWithWhiteSpace("\xFF "));
}

}  // namespace
}  // namespace sorvenix::platform::text
