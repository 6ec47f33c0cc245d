#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SorvenixCore/apps/AppKeys.hpp"

namespace sorvenix::core {
namespace {

std::vector<std::string> wordTexts(const std::string& name) {
  std::vector<std::string> out;
  for (const AppKeys::Token& word : AppKeys::words(AppKeys::tokens(name))) out.push_back(word.text);
  return out;
}

std::vector<std::string> wordHans(const std::string& name) {
  std::vector<std::string> out;
  for (const AppKeys::Token& word : AppKeys::words(AppKeys::tokens(name))) {
    out.push_back(word.han.value_or("-"));
  }
  return out;
}

TEST(AppKeysWords, SplitsAtCaseScriptAndSeparatorBoundaries) {
  struct Case {
    std::string name;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"Sound Studio Pro", {"sound", "studio", "pro"}},
      {"myPhotos", {"my", "photos"}},
      {"XMLParser", {"xmlparser"}},
      {"Tool365", {"tool365"}},
      {"365Tool", {"365tool"}},
      {"音乐", {"音", "乐"}},
      {"AB音乐", {"ab", "音", "乐"}},
      {"音乐ab", {"音", "乐", "ab"}},
      {"Café", {"caf", "é"}},
      {"Cafe\u0301", {"caf", "é"}},  // composed before classing
      {"音é", {"音é"}},              // a non-ASCII letter after Han joins it
      {"éa", {"é", "a"}},            // an ASCII letter after another letter starts a word
      {"ÉCOLE", {"é", "cole"}},
      {"a\xFF"
       "b",
       {"a", "b"}},  // the replacement character separates
      {"iPhone-15_Pro.app", {"i", "phone", "15", "pro", "app"}},
      {"あいう", {"あいう"}},  // kana are letters, not Han
      {"\xE3\x90\x80\xE4\xB6\xBF\xE9\xBF\xBF", {"\xE3\x90\x80", "\xE4\xB6\xBF", "\xE9\xBF\xBF"}},
      {"--- _ .", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(wordTexts(c.name), c.words) << c.name;
}

TEST(AppKeysWords, HanIsSetForHanWordsOnly) {
  EXPECT_EQ(wordHans("AB音乐"), (std::vector<std::string>{"-", "音", "乐"}));
  EXPECT_EQ(wordHans("音é x"), (std::vector<std::string>{"音", "-"}));
  // U+A000 (Yi) and U+20000 (outside the two Han blocks) are other letters.
  EXPECT_EQ(wordHans("\xEA\x80\x80\xF0\xA0\x80\x80"), (std::vector<std::string>{"-"}));
  for (const AppKeys::Token& word : AppKeys::words(AppKeys::tokens("AB音"))) {
    EXPECT_FALSE(word.separator);
    EXPECT_TRUE(word.startsWord);
  }
}

TEST(AppKeysTokens, OneTokenPerCharacterWithSeparators) {
  const auto tokens = AppKeys::tokens("Sound Studio Pro");
  ASSERT_EQ(tokens.size(), 16u);
  for (const std::size_t i : {5u, 12u}) {
    EXPECT_EQ(tokens[i].text, " ");
    EXPECT_TRUE(tokens[i].separator);
    EXPECT_FALSE(tokens[i].startsWord);
  }
  EXPECT_TRUE(tokens[0].startsWord);
  EXPECT_EQ(tokens[0].text, "s");
  EXPECT_FALSE(tokens[1].startsWord);
  EXPECT_TRUE(tokens[6].startsWord);  // right after a separator

  const auto crlf = AppKeys::tokens("a\r\nB");
  ASSERT_EQ(crlf.size(), 3u);
  EXPECT_EQ(crlf[1].text, "\r\n");
  EXPECT_TRUE(crlf[1].separator);
  EXPECT_TRUE(crlf[2].startsWord);
  EXPECT_EQ(crlf[2].text, "b");

  const auto accented = AppKeys::tokens("A\xC3\x89");  // "AÉ"
  ASSERT_EQ(accented.size(), 2u);
  EXPECT_EQ(accented[1].text, "\xC3\xA9");
  EXPECT_TRUE(accented[1].startsWord);

  // Full lowercase of the one character: İ becomes i and a combining dot.
  const auto dotted = AppKeys::tokens("\xC4\xB0");
  ASSERT_EQ(dotted.size(), 1u);
  EXPECT_EQ(dotted[0].text, "i\xCC\x87");

  // A letter with marks that do not compose is one character, and not a
  // single ASCII scalar: it is an other letter, so the y after it starts a word.
  const auto marks = AppKeys::tokens("X\xCC\x81\xCC\x82\xCC\x83y");
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0].text, "x\xCC\x81\xCC\x82\xCC\x83");
  EXPECT_TRUE(marks[1].startsWord);
}

}  // namespace
}  // namespace sorvenix::core
