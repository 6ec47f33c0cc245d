/*
 * Pins down how records turn into JSON text and back, using a record, a nested record and an
 * enumeration declared here. Each record names its members in jsonFields(), and the tests exercise
 * that list through decodeText, encode and encodeInto. Decoding inputs are one valid body plus a
 * fragment that overrides or adds a key, and failures are compared as whole messages, path
 * included. The last tests cover parameterless calls, enumeration strings and the limits of the
 * parser itself.
 */
#include "plugin-kit/Codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin-kit/JSONValue.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::kit {

enum class Shade { light, dark };

template <>
struct EnumStrings<Shade> {
  // The order here is the order in which the decoding error lists the choices: expected one of
  // "light", "dark".
  static constexpr std::array cases{std::pair{Shade::light, std::string_view("light")},
                                    std::pair{Shade::dark, std::string_view("dark")}};
};

namespace {

// Sits inside Sample both directly and in a list, which gives error paths such as inner.weight and
// parts[1].name. The name is required; the weight may be absent.
struct Inner {
  std::string name;
  std::optional<double> weight = {};
  friend bool operator==(const Inner&, const Inner&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("name", &Inner::name), field("weight", &Inner::weight)};
  }
};

// Every kind of field the records use.
struct Sample {
  std::string text;
  std::int64_t count = 0;
  // Has a range of its own: 2147483648 is refused with a message that says 32-bit, while
  // -2147483648 passes.
  std::int32_t status = 0;
  double score = 0;
  bool on = false;
  Shade shade = Shade::light;
  std::vector<std::string> tags = {};
  std::map<std::string, std::string> settings = {};
  Inner inner = {};
  std::vector<std::vector<std::int64_t>> ranges = {};
  // For the three optional members a missing key and a null both decode to no value, and encoding
  // leaves the key out.
  std::optional<std::string> note = {};
  std::optional<std::int64_t> limit = {};
  std::optional<std::vector<Inner>> parts = {};
  // Listed with flag() under the key "auto": absent or null reads as false, and only true is
  // written. The plain bool named on is required when reading and written even when false.
  bool isAuto = false;
  friend bool operator==(const Sample&, const Sample&) = default;
  // Keys are written in the order of this tuple, and the encoding test compares the full text, so
  // moving an entry changes the expected output.
  static constexpr auto jsonFields() {
    return std::tuple{field("text", &Sample::text),     field("count", &Sample::count),
                      field("status", &Sample::status), field("score", &Sample::score),
                      field("on", &Sample::on),         field("shade", &Sample::shade),
                      field("tags", &Sample::tags),     field("settings", &Sample::settings),
                      field("inner", &Sample::inner),   field("ranges", &Sample::ranges),
                      field("note", &Sample::note),     field("limit", &Sample::limit),
                      field("parts", &Sample::parts),   flag("auto", &Sample::isAuto)};
  }
};

// Every required key with a valid value, without the outer braces so that more keys can follow.
// The keys note, limit, parts and auto are left out, which shows that they may be.
const std::string minimal =
    R"("text":"t","count":1,"status":2,"score":0.5,"on":true,"shade":"dark","tags":[],"settings":{},)"
    R"("inner":{"name":"n"},"ranges":[])";

// The extra text must be empty or begin with a comma. Adding ,"count":3.5 gives a second count
// key, and as the later one wins, a case replaces one value without repeating the rest.
std::string with(const std::string& extra) { return "{" + minimal + extra + "}"; }

// The error text of decoding text as a Sample; "" when it decodes.
std::string failureOf(const std::string& text) {
  try {
    decodeText<Sample>(text);
    return "";
  } catch (const RPCError& error) {
    // This is the JSON-RPC code for invalid params. EXPECT does not stop the function, so the
    // message is still returned for comparison.
    EXPECT_EQ(error.code(), -32602);
    return error.message();
  }
}

TEST(Codec, DecodingFollowsTheRecordRules) {
  struct Case {
    std::string input;
    std::string error;  // "" when the input decodes
  };
  // An integer may be spelled as a double if it is whole and in range: 5.0 and 1e3 pass, 3.5 does
  // not. 9223372036854775808 is one above the largest 64-bit value, and its negative is exactly
  // the smallest. In the paths a dot precedes a key and brackets hold a zero-based index.
  const Case cases[] = {
      {with(""), ""},
      {with(R"(,"unknown":{"deep":[1]},"note":null,"limit":null,"parts":null,"auto":null)"), ""},
      {with(R"(,"count":5.0)"), ""},  // later duplicate keys win
      {with(R"(,"count":1e3)"), ""},
      {R"({"text":"t"})", "invalid params: count: expected an integer, found nothing"},
      {"null", "invalid params: expected an object, found null"},
      {"[]", "invalid params: expected an object, found an array"},
      {"", "invalid params: the data is not valid JSON"},
      {with(R"(,"text":null)"), "invalid params: text: expected a string, found null"},
      {with(R"(,"count":3.5)"), "invalid params: count: expected an integer, found 3.5"},
      {with(R"(,"count":9223372036854775808)"),
       "invalid params: count: expected an integer, found 9223372036854775808"},
      {with(R"(,"count":9.3e18)"), "invalid params: count: expected an integer, found 9.3e+18"},
      {with(R"(,"count":-9223372036854775808)"), ""},
      {with(R"(,"count":true)"), "invalid params: count: expected an integer, found true"},
      {with(R"(,"count":"1")"), "invalid params: count: expected an integer, found a string"},
      {with(R"(,"status":2147483648)"), "invalid params: status: expected a 32-bit integer, found 2147483648"},
      {with(R"(,"status":-2147483648)"), ""},
      {with(R"(,"score":1)"), ""},
      {with(R"(,"score":false)"), "invalid params: score: expected a number, found false"},
      {with(R"(,"on":0)"), "invalid params: on: expected a boolean, found 0"},
      {with(R"(,"shade":"Dark")"), R"(invalid params: shade: expected one of "light", "dark", found "Dark")"},
      {with(R"(,"shade":1)"), "invalid params: shade: expected a string, found 1"},
      {with(R"(,"tags":["a",null])"), "invalid params: tags[1]: expected a string, found null"},
      {with(R"(,"tags":{})"), "invalid params: tags: expected an array, found an object"},
      {with(R"(,"settings":{"k":1})"), "invalid params: settings.k: expected a string, found 1"},
      {with(R"(,"inner":{})"), "invalid params: inner.name: expected a string, found nothing"},
      {with(R"(,"inner":{"name":"n","weight":"heavy"})"),
       "invalid params: inner.weight: expected a number, found a string"},
      {with(R"(,"ranges":[[0,3],[8,3.5]])"), "invalid params: ranges[1][1]: expected an integer, found 3.5"},
      {with(R"(,"note":5)"), "invalid params: note: expected a string, found 5"},
      {with(R"(,"limit":1.5)"), "invalid params: limit: expected an integer, found 1.5"},
      {with(R"(,"parts":[{"name":"a"},{}])"), "invalid params: parts[1].name: expected a string, found nothing"},
      {with(R"(,"auto":"yes")"), "invalid params: auto: expected a boolean, found a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(failureOf(c.input), c.error) << c.input;

  const Sample decoded = decodeText<Sample>(with(R"(,"count":1e3,"note":null,"auto":false,"x":1)"));
  EXPECT_EQ(decoded.count, 1000);
  EXPECT_FALSE(decoded.note);
  EXPECT_FALSE(decoded.isAuto);
}

TEST(Codec, EncodingWritesDeclarationOrderAndOptionalsOnlyWithAValue) {
  // The text holds a slash, which is written unescaped, a line feed, which is escaped, and a stray
  // 0xFF byte, which comes out as U+FFFD (EF BF BD).
  Sample sample{.text = "a/b\n\xFF",
                .count = -5,
                .status = -1,
                .score = 1.0,
                .settings = {{"k", "v"}},
                .inner = {"n", 0.1},
                .ranges = {{0, 3}}};
  EXPECT_EQ(encode(sample),
            R"({"text":"a/b\n)"
            "\xEF\xBF\xBD"
            R"(","count":-5,"status":-1,"score":1,"on":false,"shade":"light","tags":[],"settings":{"k":"v"},)"
            R"("inner":{"name":"n","weight":0.1},"ranges":[[0,3]]})");

  // An empty string and an empty list are values, so both are written; limit still has none, so
  // parts follows note directly.
  sample.note = "";
  sample.parts = std::vector<Inner>{};
  sample.isAuto = true;
  const auto text = encode(sample);
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->ends_with(R"("note":"","parts":[],"auto":true})")) << *text;

  // Round trip, empty collections and all.
  sample.text = "a/b";
  // The earlier text still carries the replacement character, so only its parts are compared. The
  // full comparison needs the new text "a/b", because a 0xFF byte would not come back as itself.
  EXPECT_EQ(decodeText<Sample>(*text).parts, std::vector<Inner>{});
  EXPECT_EQ(decodeText<Sample>(*encode(sample)), sample);

  // A non-finite double anywhere makes the whole record unencodable.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Sample broken = sample;
    // The bad number sits in a record inside the optional list, so the refusal has to travel up
    // through both levels.
    broken.parts = std::vector<Inner>{{"p", bad}};
    EXPECT_FALSE(encode(broken));
    // A failed encodeInto must leave the caller's string as it was.
    std::string out = "kept";
    EXPECT_FALSE(encodeInto(broken, out));
    EXPECT_EQ(out, "kept");
  }
}

TEST(Codec, NoParamsReadsAnythingAndWritesAnEmptyObject) {
  EXPECT_EQ(encode(NoParams{}), "{}");
  for (const char* text : {"{}", "null", "[1]", "5", R"({"a":1})"}) EXPECT_NO_THROW(decodeText<NoParams>(text));
  EXPECT_NO_THROW(decodeText<NoParams>(std::nullopt));
  EXPECT_NO_THROW(decode<NoParams>(std::optional<boost::json::value>()));
  // The counterpart to NoParams: a record with a required field refuses an absent value.
  EXPECT_THROW(decode<Inner>(std::optional<boost::json::value>()), RPCError);
}

TEST(Codec, EnumerationsMapToTheirExactStrings) {
  EXPECT_EQ(rawValue(Shade::dark), "dark");
  EXPECT_EQ(fromRawValue<Shade>("light"), Shade::light);
  EXPECT_EQ(fromRawValue<Shade>("LIGHT"), std::nullopt);
  // A value without an entry in cases has no string, so encoding fails instead of writing a
  // number.
  EXPECT_FALSE(encode(static_cast<Shade>(7)));
}

TEST(Codec, ParsingIsStrictAndBoundedInDepth) {
  // The brackets are balanced, so depth alone decides: 256 levels parse and 257 do not.
  std::string deep(256, '[');
  deep += std::string(256, ']');
  EXPECT_TRUE(parseJSON(deep));
  std::string deeper(257, '[');
  deeper += std::string(257, ']');
  EXPECT_FALSE(parseJSON(deeper));
  // The byte-order mark is a separate literal from the 1 after it, since a hex escape would
  // otherwise take the digit in as well.
  for (const char* bad : {"", "[1,]", "{\"a\":1} x", "// c\n1",
                          "\xEF\xBB\xBF"
                          "1",
                          "\"\xC3\"", "NaN", "01"}) {
    EXPECT_FALSE(parseJSON(bad)) << bad;
  }
  EXPECT_TRUE(parseJSON("5"));
  EXPECT_TRUE(parseJSON(" \"x\" "));
}

}  // namespace
}  // namespace sorvenix::kit
