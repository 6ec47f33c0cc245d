/*
 * Checks the text the JSON writer produces and the values it refuses, for numbers, strings and
 * nested containers. Number and container cases go through compact, which demands success; string
 * cases and refusals call the writer directly, since there the returned bool matters too. Number
 * texts are also parsed back with Boost.JSON to show that no precision is lost.
 */
#include "Platform/Json/JsonWriter.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <cmath>
#include <limits>

namespace sorvenix::platform::json {
namespace {

std::string compact(const boost::json::value& value, const WriteOptions& options = {}) {
  std::string out;
  EXPECT_TRUE(writeCompact(value, out, options));
  return out;
}

TEST(JsonWriter, NumbersTakeTheirShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {{1.0, "1"},
                        {0.1, "0.1"},
                        {-0.0, "-0"},
                        {1e22, "1e+22"},
                        {1e21, "1e+21"},
                        {123.456, "123.456"},
                        {5e-324, "5e-324"},
                        {0.30000000000000004, "0.30000000000000004"},
                        {1.7976931348623157e308, "1.7976931348623157e+308"}};
  for (const auto& c : cases) {
    EXPECT_EQ(compact(boost::json::value(c.value)), c.text);
    // Parsing "1" gives an integer, so to_number converts it before the comparison. As -0.0 ==
    // 0.0, the sign of "-0" is checked only by the text above.
    EXPECT_EQ(boost::json::parse(c.text).to_number<double>(), c.value) << c.text;
  }
  EXPECT_EQ(compact(boost::json::value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(compact(boost::json::value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  // JSON has no form for these values, so one of them fails the whole array, even after a valid 1.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    std::string out;
    EXPECT_FALSE(writeCompact(boost::json::array{1, bad}, out));
  }
}

TEST(JsonWriter, StringsEscapeControlsAndTreatIllFormedUTF8AsAsked) {
  // Replacement agrees with Python's bytes.decode('utf-8', 'replace').
  struct Case {
    std::string input;
    const char* replaced;  // under InvalidUTF8::replace
    bool valid;
  };
  // Ill-formed input becomes U+FFFD (EF BF BD): the cut-off C3 gives one, but in F0 80 the 80
  // can't follow F0, so the two bytes are replaced separately.
  const Case cases[] = {
      {"plain", "\"plain\"", true},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\"", true},
      {std::string("\n\r\t\b\f\x01\x1f\x7f", 8), "\"\\n\\r\\t\\b\\f\\u0001\\u001f\x7f\"", true},
      {std::string("nul\0x", 5), "\"nul\\u0000x\"", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8D\xB5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8D\xB5\"", true},
      {"a\xC3", "\"a\xEF\xBF\xBD\"", false},
      {"\xF0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", false},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", false},  // an encoded surrogate
      {"\xFFok", "\"\xEF\xBF\xBDok\"", false},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(writeString(c.input, out, wireOptions));
    EXPECT_EQ(out, c.replaced);
    std::string strict;
    EXPECT_EQ(writeString(c.input, strict), c.valid);
    // After a refusal the contents of strict are left unchecked.
    if (c.valid) {
      EXPECT_EQ(strict, out);
    }
  }
  std::string escaped;
  writeString("a/b", escaped, WriteOptions{true, InvalidUTF8::fail});
  EXPECT_EQ(escaped, "\"a\\/b\"");
  // Keys obey the same UTF-8 rule as values.
  std::string badKey;
  EXPECT_FALSE(writeCompact(boost::json::object{{"\xC3", 1}}, badKey));
}

TEST(JsonWriter, ContainersKeepTheirOrderCompactly) {
  const auto value = boost::json::parse(R"( { "z" : [ 1 , 2.5 , true , null , {} , [] ] , "a" : "x/y" } )");
  EXPECT_EQ(compact(value), R"({"z":[1,2.5,true,null,{},[]],"a":"x/y"})");
}

}  // namespace
}  // namespace sorvenix::platform::json
