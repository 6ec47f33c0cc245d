#include "Platform/Json/JsonReader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Platform/Json/JsonWriter.hpp"
#include "Support/JsonNumbers.hpp"

#include <boost/json/parse.hpp>

namespace sorvenix::platform::json {
namespace {

// What a reader of records makes of a number: integers widened to double.
std::optional<double> numberIn(const boost::json::value& value) {
  if (value.is_double()) return value.get_double();
  if (value.is_int64()) return static_cast<double>(value.get_int64());
  if (value.is_uint64()) return static_cast<double>(value.get_uint64());
  return std::nullopt;
}

// The double as the writer writes it, read back bare, in an array and as a
// member; the bit patterns of the values that came back different.
std::vector<std::uint64_t> misread(const std::vector<double>& values) {
  std::vector<std::uint64_t> wrong;
  JsonReader reader(8);
  for (const double d : values) {
    std::string text;
    EXPECT_TRUE(writeDouble(d, text));
    const auto bare = reader.read(text);
    const auto inArray = reader.read("[" + text + "]");
    const auto inObject = reader.read("{\"t\":" + text + "}");
    const bool exact = bare && inArray && inObject && numberIn(*bare) &&
                       std::bit_cast<std::uint64_t>(*numberIn(*bare)) == std::bit_cast<std::uint64_t>(d) &&
                       *bare == inArray->as_array().at(0) && *bare == inObject->as_object().at("t");
    if (!exact) wrong.push_back(std::bit_cast<std::uint64_t>(d));
  }
  return wrong;
}

TEST(JsonReader, EveryDoubleTheWriterWritesReadsBackBitForBit) {
  std::mt19937_64 random(20240601);
  std::vector<double> values;
  // Any finite bit pattern: every exponent, subnormals included.
  while (values.size() < 100'000) {
    const double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  // File times: seconds since 1970 with nanoseconds, where one in seven
  // came back a unit in the last place off.
  std::uniform_int_distribution<std::int64_t> seconds(0, 4'102'444'800);
  std::uniform_int_distribution<std::int64_t> nanoseconds(0, 999'999'999);
  for (int i = 0; i < 100'000; ++i) values.push_back(seconds(random) + nanoseconds(random) / 1e9);
  EXPECT_EQ(misread(values), std::vector<std::uint64_t>{});
}

TEST(JsonReader, ExtremesAndTheirNeighbours) {
  using limits = std::numeric_limits<double>;
  const std::vector<double> values = {
      1027299646.6366861,    // a file time that came back as ...636686
      limits::denorm_min(),  // 5e-324
      -limits::denorm_min(),
      std::bit_cast<double>(0x000F'FFFF'FFFF'FFFFull),  // the largest subnormal
      limits::min(),
      std::nextafter(limits::min(), 1.0),
      limits::max(),
      -limits::max(),
      std::nextafter(limits::max(), 0.0),
      0.0,
      -0.0,                     // written "-0"
      1.0,                      // written "1": an integer
      9007199254740992.0,       // 2^53
      12345678901234567168.0,   // written as an integer beyond int64
      123456789012345683968.0,  // written as an integer beyond uint64
      1e22,
      0.1,
      2.2250738585072009e-308,
      limits::epsilon(),
  };
  EXPECT_EQ(misread(values), std::vector<std::uint64_t>{});
}

TEST(JsonReader, IntegersStayIntegersAndTextIsStrict) {
  JsonReader reader(2);
  EXPECT_EQ(reader.read("9223372036854775807"), boost::json::value(std::int64_t{9223372036854775807}));
  EXPECT_EQ(reader.read("18446744073709551615"), boost::json::value(std::uint64_t{18446744073709551615u}));
  EXPECT_EQ(reader.read("-0")->kind(), boost::json::kind::double_);
  EXPECT_TRUE(std::signbit(reader.read("-0")->get_double()));
  EXPECT_EQ(reader.read("0")->kind(), boost::json::kind::int64);
  EXPECT_EQ(reader.read("-0.0e0")->kind(), boost::json::kind::double_);
  EXPECT_EQ(reader.read(R"({"a":[1.5,-2]})"), boost::json::parse(R"({"a":[1.5,-2]})"));
  EXPECT_TRUE(reader.read("[[1]]"));
  for (const char* bad : {"[[[1]]]", "1 2", "[1,]", "", "{\"a\":1}}", "1.", "-", "1e"}) {
    EXPECT_FALSE(reader.read(bad)) << bad;
  }
  // A failed text leaves nothing behind for the next one.
  EXPECT_EQ(reader.read("[2.5]"), boost::json::parse("[2.5]"));
}

// A number whose nearest double is infinite fails the text wherever it
// stands, so that nothing read can be refused by the writer later; at the
// edges of the range every number still reads, and what it reads as can be
// written again.
TEST(JsonReader, NumbersTooLargeForADoubleFailTheText) {
  JsonReader reader(4);
  for (const std::string& number : sorvenix::testing::numbersBeyondDouble()) {
    for (const std::string& text : {number, "[1," + number + "]", R"({"a":{"b":)" + number + "}}"}) {
      EXPECT_FALSE(reader.read(text)) << text.substr(0, 60);
      EXPECT_FALSE(readJSON(text, 4)) << text.substr(0, 60);
    }
  }
  using limits = std::numeric_limits<double>;
  struct Edge {
    std::string text;
    double value;
  };
  const Edge edges[] = {
      {"1.7976931348623157e308", limits::max()},
      {"1.7976931348623158e308", limits::max()},  // below the midpoint: rounds down
      {"-1.7976931348623158e308", -limits::max()},
      {"1" + std::string(308, '0'), 1e308},
      {"1e-400", 0.0},  // too small: a zero of its sign
      {"-1e-400", -0.0},
      {"2e-324", 0.0},
      {"3e-324", limits::denorm_min()},
      {"1" + std::string(400, '0') + "e-800", 0.0},
  };
  for (const Edge& edge : edges) {
    const auto read = reader.read(edge.text);
    ASSERT_TRUE(read && read->is_double()) << edge.text.substr(0, 60);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read->get_double()), std::bit_cast<std::uint64_t>(edge.value))
        << edge.text.substr(0, 60);
    std::string written;
    EXPECT_TRUE(writeDouble(read->get_double(), written)) << edge.text.substr(0, 60);
  }
  // A failed text leaves nothing behind for the next one.
  EXPECT_EQ(reader.read("[2.5]"), boost::json::parse("[2.5]"));
}

}  // namespace
}  // namespace sorvenix::platform::json
