#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/spelling/HanLatin.hpp"
#include "SorvenixCore/spelling/HanReadingTable.hpp"
#include "Support/TextBytes.hpp"

namespace sorvenix::core {
namespace {

bool isHan(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_SCRIPT) == USCRIPT_HAN; }

using sorvenix::testing::utf8;

// The table holds every Han code point and nothing else.
TEST(HanReadingTable, HoldsExactlyTheHanCodePoints) {
  int held = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const bool inTable = HanReadingTable::reading(static_cast<char32_t>(c)).has_value();
    if (inTable != isHan(c)) ADD_FAILURE() << std::hex << "U+" << c << (inTable ? " held" : " missing");
    held += inTable ? 1 : 0;
  }
  EXPECT_GT(held, 90000);  // unified ideographs, extensions A-H, compatibility ideographs, radicals
}

// The generated readings are the live transliterator's: the first and last
// code point of every run of Han code points and every 23rd one in between
// (some 4,300 across all blocks and extensions).
TEST(HanReadingTable, AgreesWithTheLiveTransliterator) {
  std::vector<UChar32> sample;
  int sinceLast = 0;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (!isHan(c)) continue;
    const bool runEdge = !isHan(c - 1) || !isHan(c + 1);
    if (runEdge || ++sinceLast == 23) {
      sample.push_back(c);
      sinceLast = 0;
    }
  }
  ASSERT_GT(sample.size(), 4000u);

  int withReading = 0;
  for (UChar32 c : sample) {
    const auto fromTable = HanReadingTable::reading(static_cast<char32_t>(c));
    ASSERT_TRUE(fromTable.has_value()) << std::hex << "U+" << c;
    EXPECT_EQ(*fromTable, HanLatin::reading(utf8(c))) << std::hex << "U+" << c;
    withReading += fromTable->empty() ? 0 : 1;
  }
  EXPECT_GT(withReading, 1000);  // not a table of empty readings
}

TEST(HanReadingTable, KnownReadings) {
  struct Case {
    char32_t codePoint;
    std::optional<std::string_view> reading;
  };
  const Case cases[] = {
      {U'北', "bei"},
      {U'绿', "lv"},                    // ü is written v
      {U'\u3400', "qiu"},               // extension A
      {U'\u9FFF', std::string_view()},  // Han, but without a reading
      {U'a', std::nullopt},             // not Han
      {U'あ', std::nullopt},
      {U'\u4DC0', std::nullopt},  // between extension A and the main block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HanReadingTable::reading(c.codePoint), c.reading) << std::hex << "U+" << static_cast<int>(c.codePoint);
  }
}

}  // namespace
}  // namespace sorvenix::core
