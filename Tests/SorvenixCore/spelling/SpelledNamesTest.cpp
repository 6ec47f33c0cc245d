#include "SorvenixCore/spelling/SpelledNames.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace sorvenix::core {
namespace {

// records() as an ordered map, for comparing with expectations.
std::map<std::int32_t, bool> matches(const SpelledNames& spelled, std::string_view term) {
  const auto found = spelled.records(term);
  return {found.begin(), found.end()};
}

std::string fullForm(const SpelledNames& s, std::size_t r) {
  return {s.full.begin() + s.fullStart[r], s.full.begin() + s.fullStart[r + 1]};
}

std::string initialsOf(const SpelledNames& s, std::size_t r) {
  return {s.initials.begin() + s.initialsStart[r], s.initials.begin() + s.initialsStart[r + 1]};
}

TEST(SpelledNames, FlagsOfAMixedName) {
  SpelledNames s;
  s.add(1, "北京 照片.pdf");
  ASSERT_EQ(s.recordCount(), 1u);
  EXPECT_EQ(s.recordName, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(fullForm(s, 0), "beijingzhaopianpdf");
  EXPECT_EQ(s.fullFlags, (std::vector<std::uint8_t>{7, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4, 5, 4, 4, 4, 3, 0, 0}));
  EXPECT_EQ(initialsOf(s, 0), "bjzppdf");
  EXPECT_EQ(s.initialsFlags, (std::vector<std::uint8_t>{7, 5, 5, 5, 3, 0, 0}));
  EXPECT_EQ(s.fullStart, (std::vector<std::int32_t>{0, 18}));
  EXPECT_EQ(s.initialsStart, (std::vector<std::int32_t>{0, 7}));
  EXPECT_TRUE(s.entries.at(1).empty());
  // A Han syllable right after a non-Han word is a word start again.
  SpelledNames t;
  t.add(2, "v2北");
  EXPECT_EQ(fullForm(t, 0), "v2bei");
  EXPECT_EQ(t.fullFlags, (std::vector<std::uint8_t>{3, 0, 7, 4, 4}));
  EXPECT_EQ(t.initialsFlags, (std::vector<std::uint8_t>{3, 0, 7}));
  // A Han character without a reading (U+9FFF) keeps its own bytes, which
  // carry no Han bit, like a non-Han word.
  SpelledNames u;
  u.add(3, "\xE9\xBF\xBF北");
  EXPECT_EQ(fullForm(u, 0),
            "\xE9\xBF\xBF"
            "bei");
  EXPECT_EQ(u.fullFlags, (std::vector<std::uint8_t>{3, 0, 0, 7, 4, 4}));
  EXPECT_EQ(initialsOf(u, 0),
            "\xE9\xBF\xBF"
            "b");
  EXPECT_EQ(matches(u, "bei"), (std::map<std::int32_t, bool>{{0, false}}));
}

TEST(SpelledNames, PolyphonicNamesGetUpToFourRecords) {
  SpelledNames s;
  s.add(1, "重庆");
  ASSERT_EQ(s.recordCount(), 2u);
  EXPECT_EQ(fullForm(s, 0), "zhongqing");
  EXPECT_EQ(fullForm(s, 1), "chongqing");
  EXPECT_EQ(initialsOf(s, 1), "cq");
  EXPECT_EQ(matches(s, "chongqing"), (std::map<std::int32_t, bool>{{1, true}}));
  EXPECT_EQ(matches(s, "zhongqing"), (std::map<std::int32_t, bool>{{0, true}}));

  // Three characters with two readings each: the third gives only its first.
  s.add(2, "乐行重");
  ASSERT_EQ(s.recordCount(), 6u);
  EXPECT_EQ(fullForm(s, 2), "lexingzhong");
  EXPECT_EQ(fullForm(s, 3), "lehangzhong");
  EXPECT_EQ(fullForm(s, 4), "yuexingzhong");
  EXPECT_EQ(fullForm(s, 5), "yuehangzhong");
  EXPECT_EQ(s.recordName, (std::vector<std::int32_t>{1, 1, 2, 2, 2, 2}));

  // Readings with equal full forms make one record: 着 read zhe, zhao, zhuo,
  // then 乐 only le (3 x 2 would pass 4).
  s.add(3, "着乐");
  EXPECT_EQ(s.recordCount(), 9u);
  EXPECT_EQ(fullForm(s, 6), "zhele");
}

TEST(SpelledNames, NamesWithoutHanWordsGetNoRecord) {
  SpelledNames s;
  for (const char* name : {"あいう.txt", "plain", "", "\xE3\x80\x80", "caf\xC3\xA9 \xFF"}) s.add(4, name);
  EXPECT_EQ(s.recordCount(), 0u);
  EXPECT_TRUE(s.entries.empty());
}

TEST(SpelledNames, MatchesBeginOnASyllableAndTouchHan) {
  SpelledNames s;
  s.add(7, "北京.txt");  // record 0
  s.add(8, "北京大学");  // records 1 (da) and 2 (dai)
  struct Case {
    const char* term;
    std::map<std::int32_t, bool> records;
  };
  const Case cases[] = {
      {"beijing", {{0, true}, {1, true}, {2, true}}},
      {"jing", {{0, false}, {1, false}, {2, false}}},  // inside the record
      {"bj", {{0, true}, {1, true}, {2, true}}},       // initials at the start
      {"txt", {}},                                     // touches no Han syllable
      {"jingtxt", {{0, false}}},                       // ends in the Latin word
      {"ingt", {}},                                    // begins inside a syllable
      {"jt", {}},                                      // short initials begin a word
      {"dx", {}},
      {"jdx", {{1, false}, {2, false}}},  // longer initials: any syllable
      {"bjdx", {{1, true}, {2, true}}},
      {"jingdai", {{2, false}}},
      {"xuebei", {}},  // would cross two records
      {"b", {{0, true}, {1, true}, {2, true}}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(matches(s, c.term), c.records) << c.term;
}

TEST(SpelledNames, ARecordMatchedAtItsStartStaysTrue) {
  SpelledNames s;
  s.add(1, "京京");  // jingjing: "jing" at 0 and at 4
  EXPECT_EQ(matches(s, "jing"), (std::map<std::int32_t, bool>{{0, true}}));
  s.add(2, "安安");  // anan: "an" at 0, 1 (no start) and 2
  EXPECT_EQ(matches(s, "an"), (std::map<std::int32_t, bool>{{1, true}}));
  EXPECT_EQ(matches(s, "aa"), (std::map<std::int32_t, bool>{{1, true}}));
}

// records() against a plain search of every offset of every record, on many
// random names, so that block-wise scanning and the record walk are covered.
TEST(SpelledNames, RecordsAgreeWithAPlainSearch) {
  const char* parts[] = {"北", "京", "安", "乐", "重", "大", "学", "bei", "an", "x", " ", ".", "-", "9"};
  std::mt19937 random(7);
  SpelledNames s;
  for (std::int32_t name = 1; name <= 400; ++name) {
    std::string text;
    for (int i = 1 + static_cast<int>(random() % 6); i > 0; --i) text += parts[random() % std::size(parts)];
    s.add(name, text);
  }
  auto plain = [&](std::string_view term) {
    std::map<std::int32_t, bool> out;
    auto scan = [&](const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& flags,
                    const std::vector<std::int32_t>& starts, std::uint8_t startBit) {
      for (std::size_t r = 0; r + 1 < starts.size(); ++r) {
        for (std::int32_t o = starts[r]; o + static_cast<std::int32_t>(term.size()) <= starts[r + 1]; ++o) {
          if (std::string_view(reinterpret_cast<const char*>(bytes.data()) + o, term.size()) != term) continue;
          if ((flags[o] & startBit) == 0) continue;
          bool han = false;
          for (std::size_t i = 0; i < term.size(); ++i) han |= (flags[o + i] & SpelledNames::hanFlag) != 0;
          if (!han) continue;
          out[static_cast<std::int32_t>(r)] |= o == starts[r];
        }
      }
    };
    scan(s.full, s.fullFlags, s.fullStart, SpelledNames::syllableStartFlag);
    scan(s.initials, s.initialsFlags, s.initialsStart,
         term.size() <= 2 ? SpelledNames::wordStartFlag : SpelledNames::syllableStartFlag);
    return out;
  };
  for (const char* term : {"bei",   "an", "anan", "jing",     "bj", "bx",  "le",    "yue", "da",   "dai",   "xue",
                           "beian", "ab", "aa",   "zhongbei", "x9", "9an", "jingx", "bjd", "xbei", "chongq"}) {
    EXPECT_EQ(matches(s, term), plain(term)) << term;
  }
}

TEST(SpelledNames, AllocatedBytesCountsTheArrays) {
  SpelledNames s;
  const std::int64_t empty = s.allocatedBytes();
  s.add(1, "北京");
  s.entries[1].push_back(3);
  EXPECT_GE(s.allocatedBytes(), empty + 8 + 8 + 2 + 2 + 4 + 32 + 4);
}

}  // namespace
}  // namespace sorvenix::core
