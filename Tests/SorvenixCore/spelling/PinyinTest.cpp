#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "SorvenixCore/spelling/Pinyin.hpp"

namespace sorvenix::core {
namespace {

using Readings = std::vector<std::string>;

TEST(Pinyin, TransliterationFirstThenOtherReadings) {
  struct Case {
    std::string character;
    Readings readings;
  };
  const Case cases[] = {
      {"乐", {"le", "yue"}},
      {"绿", {"lv", "lu"}},  // ü is written v
      {"重", {"zhong", "chong"}},
      {"北", {"bei"}},  // no row: the transliteration alone
      {"学", {"xue"}},
      {"看", {"kan"}},             // the row repeats the transliteration
      {"あ", {"あ"}},              // nothing readable: the character's own bytes
      {"𠀀", {"he"}},              // extension B
      {"北\uFE00", {"bei"}},       // more than one code point: read by ICU itself
      {"\xE5\x8C", {"\xE5\x8C"}},  // cut UTF-8: its own bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Pinyin::readings(c.character), c.readings) << c.character;

  const Readings zhe = Pinyin::readings("着");
  ASSERT_EQ(zhe.size(), 3u);
  EXPECT_EQ(zhe[0], "zhe");
  std::vector<std::string> sorted = zhe;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Readings{"zhao", "zhe", "zhuo"}));
}

// Every row's readings follow the transliteration in row order, each once,
// and every reading is plain a-z.
TEST(Pinyin, EveryRowOfTheTableIsAddedInOrder) {
  for (const auto& [character, row] : Pinyin::others()) {
    const Readings readings = Pinyin::readings(character);
    // Whether or not the transliteration read the character, the result is
    // its first reading followed by the row, without repeats.
    Readings expected = {readings.front()};
    for (const std::string& r : row) {
      if (std::find(expected.begin(), expected.end(), r) == expected.end()) expected.push_back(r);
    }
    EXPECT_EQ(readings, expected) << character;
    for (const std::string& r : readings) {
      EXPECT_FALSE(r.empty());
      EXPECT_TRUE(std::all_of(r.begin(), r.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
          << character << " " << r;
    }
  }
}

TEST(Pinyin, ThreadsEachGetTheSameReadings) {
  const Readings characters = {"北", "京", "乐", "绿", "着", "重", "照", "片"};
  std::vector<std::vector<Readings>> seen(4);
  std::vector<std::thread> threads;
  for (auto& out : seen) {
    threads.emplace_back([&characters, &out] {
      for (int round = 0; round < 20; ++round) {
        for (const std::string& c : characters) out.push_back(Pinyin::readings(c));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& out : seen) EXPECT_EQ(out, seen[0]);
}

}  // namespace
}  // namespace sorvenix::core
