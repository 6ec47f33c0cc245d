#include "Platform/Text/Text.hpp"

#include <gtest/gtest.h>

namespace text = sorvenix::platform::text;

namespace {

TEST(TextUTF8, RepairsMaximalSubparts) {
    struct Case {
        std::string input;
        std::string repaired;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xC3", r},                              // truncated 2-byte
        {"\xE2\x82", r},                          // truncated 3-byte: one U+FFFD
        {"\xF0\x9F\x98", r},                      // truncated 4-byte: one U+FFFD
        {"\xC0\xAF", r + r},                      // overlong lead C0
        {"\xE0\x80\xAF", r + r + r},              // overlong 3-byte
        {"\xED\xA0\x80", r + r + r},              // surrogate U+D800
        {"\xF4\x90\x80\x80", r + r + r + r},      // above U+10FFFF
        {"\xF5\xFF", r + r},
        {"\x80x", r + "x"},
        {"a\xE2\x82z", "a" + r + "z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text::repairUTF8(c.input), c.repaired) << testing::PrintToString(c.input);
        EXPECT_EQ(text::isValidUTF8(c.input), c.input == c.repaired) << testing::PrintToString(c.input);
        EXPECT_EQ(text::fromUTF16(text::toUTF16(c.input)), c.repaired);
    }
}

TEST(TextFold, NFCLower) {
    EXPECT_EQ(text::foldNFCLower("ABC.TXT"), "abc.txt");
    EXPECT_EQ(text::foldNFCLower("E\xCC\x81T\xC3\x89"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(text::foldNFCLower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");
    EXPECT_EQ(text::foldNFCLower("\xC4\xB0"), "i\xCC\x87");
    EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_EQ(text::lowercase("\xC3\x89"), "\xC3\xA9");
}

}  // namespace
