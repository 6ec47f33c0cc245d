/*
 * Checks the rules a setting and its languages follow: which title is shown, which level numbers
 * exist, how system tags become language codes, and how a setting goes to JSON and back. Most
 * tests walk a table of inputs and expected results, so a new case is usually one more row. The
 * JSON tests go through the kit encoder and decoder, and a failed decode has to surface as
 * RPCError.
 */
#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include "Platform/Json/JsonWriter.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using Strings = std::vector<std::string>;

// A title is looked for in the asked language, then in English, then as the smallest of the
// remaining texts, and is empty when there are none. A pane's name stops after English and gives
// no value.
TEST(Setting, TitleAndPaneNameFallBackInTheirOrder) {
  struct Row {
    Texts titles;
    const char* language;
    const char* title;
  };
  // The é rows differ in encoding: one é is a single scalar, the other is e plus a combining
  // accent. Compared as raw bytes, the second would come first, since 65 is less than C3.
  // Composed, both begin with é, and t comes before z.
  const Row rows[] = {
      {{{"de", "Töne"}, {"en", "Sound"}}, "de", "Töne"},
      {{{"de", "Töne"}, {"en", "Sound"}}, "ja", "Sound"},
      {{{"ja", "サウンド"}, {"fr", "Son"}}, "de", "Son"},                             // the smaller in text order
      {{{"a", "\xC3\xA9t\xC3\xA9"}, {"b", "e\xCC\x81z"}}, "x", "\xC3\xA9t\xC3\xA9"},  // é-t (NFC) before é-z
      {{{"a", "Zeta"}, {"b", "alpha"}}, "x", "Zeta"},                                 // by scalar value, not by case
      {{}, "de", ""},
  };
  for (const Row& row : rows) {
    Setting setting{"id", Setting::Level::setting, "x", row.titles, {}, {}};
    EXPECT_EQ(setting.title(row.language), row.title) << row.language;
  }

  Setting setting{"id", Setting::Level::pane, "x", {}, {}, {{"ja", "一般"}}};
  EXPECT_EQ(setting.paneName("de"), std::nullopt);  // no language but en is tried
  EXPECT_EQ(setting.paneName("ja"), "一般");
  // With English present, the same request for German that gave nothing above now has an answer.
  setting.pane["en"] = "General";
  EXPECT_EQ(setting.paneName("de"), "General");
}

// The valid range is 0 to 3; the two refused values lie just outside its ends.
TEST(Setting, LevelsExistOnlyForTheirRawValues) {
  EXPECT_EQ(levelFromRaw(0), Setting::Level::pane);
  EXPECT_EQ(levelFromRaw(3), Setting::Level::label);
  EXPECT_EQ(levelFromRaw(-1), std::nullopt);
  EXPECT_EQ(levelFromRaw(4), std::nullopt);
}

TEST(Languages, SystemTagsMapOntoTheTable) {
  struct Row {
    const char* tag;
    const char* code;
    Strings system;
  };
  // Each row gives a tag, its code, and the names in the order expected. For fr-CA the first part
  // is the code, and the region adds fr_CA after fr. Underscores and hyphens both separate parts.
  // In gsw-x-BE-CH the single x is too short for a region, BE is taken and CH is ignored. A tag
  // without parts, such as --__, falls back to English.
  const Row rows[] = {
      {"en-US", "en", {"en"}},
      {"de_DE", "de", {"de"}},
      {"es-419", "es", {"es", "es_419"}},
      {"es-MX", "es", {"es", "es_419"}},
      {"zh-Hans-CN", "zh-Hans", {"zh_CN", "zh-Hans", "zh_Hans"}},
      {"zh_CN", "zh-Hans", {"zh_CN", "zh-Hans", "zh_Hans"}},
      {"zh", "zh-Hans", {"zh_CN", "zh-Hans", "zh_Hans"}},
      {"zh-Hant-TW", "zh-Hant", {"zh_TW", "zh-Hant", "zh_HK"}},
      {"zh-HK", "zh-Hant", {"zh_TW", "zh-Hant", "zh_HK"}},
      {"zh-MO", "zh-Hant", {"zh_TW", "zh-Hant", "zh_HK"}},
      {"zh-Hans-HK", "zh-Hans", {"zh_CN", "zh-Hans", "zh_Hans"}},  // the script decides before the region
      {"zh-Hant-CN", "zh-Hant", {"zh_TW", "zh-Hant", "zh_HK"}},
      {"fr-CA", "fr", {"fr", "fr_CA"}},
      {"sr-Latn-RS", "sr", {"sr", "sr_RS"}},  // the four-letter script is passed over
      {"es_ES_tradnl", "es", {"es", "es_419"}},
      {"gsw-x-BE-CH", "gsw", {"gsw", "gsw_BE"}},  // the first later part of 2 or 3 characters
      {"pt", "pt", {"pt"}},
      {"", "en", {"en"}},
      {"--__", "en", {"en"}},
      {"EN", "EN", {"EN"}},  // case-sensitive
      {"ZH-tw", "ZH", {"ZH", "ZH_tw"}},
  };
  for (const Row& row : rows) {
    const Language language = SettingsCatalog::language(row.tag);
    EXPECT_EQ(language.code, row.code) << row.tag;
    EXPECT_EQ(language.system, row.system) << row.tag;
  }
}

TEST(Languages, AReadAddsOnlyNewCodesAfterTheSupportedOnes) {
  const Languages supported = SettingsCatalog::sorvenixLanguages();
  ASSERT_EQ(supported.size(), 6u);
  EXPECT_EQ(SettingsCatalog::languages({}), supported);
  EXPECT_EQ(SettingsCatalog::languages({"de-AT", "zh-TW", "en"}), supported);

  Languages expected = supported;
  expected.push_back({"fr", {"fr", "fr_CA"}});
  expected.push_back({"pt", {"pt", "pt_BR"}});
  // The de tag is already supported and adds nothing. Both fr tags map to the code fr, and the
  // first one wins: the entry keeps fr_CA, and fr_FR is not merged in.
  EXPECT_EQ(SettingsCatalog::languages({"fr-CA", "de", "pt-BR", "fr-FR"}), expected);
}

// The keyword holds quotes and a line break, and one title is Chinese, so escaping and plain UTF-8
// output are both exercised.
const Setting wifi{"com.apple.wifi#section/Known/0",
                   Setting::Level::section,
                   "x-apple.systempreferences:com.apple.wifi?Known",
                   {{"en", "Known Networks"}, {"zh-Hans", "已知网络"}},
                   {{"en", "wlan \"saved\"\n"}},
                   {{"en", "Wi-Fi"}}};

TEST(SettingJson, EncodesAllSixKeysInOrderAndDecodesBack) {
  const std::string text = kit::encode(wifi).value();
  // Compared as text, so a change in key order, spacing or escaping fails here even if decoding
  // would still work. The level is written as its number.
  EXPECT_EQ(text,
            "{\"id\":\"com.apple.wifi#section/Known/0\",\"level\":1,"
            "\"url\":\"x-apple.systempreferences:com.apple.wifi?Known\","
            "\"titles\":{\"en\":\"Known Networks\",\"zh-Hans\":\"已知网络\"},"
            "\"keywords\":{\"en\":\"wlan \\\"saved\\\"\\n\"},\"pane\":{\"en\":\"Wi-Fi\"}}");
  EXPECT_EQ(kit::decodeText<Setting>(text), wifi);

  const Setting empty{"", Setting::Level::label, "", {}, {}, {}};
  // Empty texts and empty maps come back as such, and level 3, the highest, survives too.
  EXPECT_EQ(kit::decodeText<Setting>(kit::encode(empty).value()), empty);
}

TEST(SettingJson, DecodingNeedsEveryKeyWithItsType) {
  const char* good = R"({"id":"a","level":3,"url":"u","titles":{},"keywords":{},"pane":{},"extra":[1]})";
  // An unknown key such as extra is ignored.
  EXPECT_NO_THROW(kit::decodeText<Setting>(good));
  // Covers levels out of range or not whole, missing keys, wrong types at both depths, and a root
  // that is no object. The level 18446744073709551615 is 2^64 - 1, which would turn into -1 if it
  // were forced into a signed 64-bit integer.
  const char* bad[] = {
      R"({"id":"a","level":4,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":-1,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":"pane","url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":1.5,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":18446744073709551615,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"level":1,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":1,"url":"u","titles":{},"keywords":{}})",
      R"({"id":7,"level":1,"url":"u","titles":{},"keywords":{},"pane":{}})",
      R"({"id":"a","level":1,"url":"u","titles":{"en":5},"keywords":{},"pane":{}})",
      R"({"id":"a","level":1,"url":"u","titles":[],"keywords":{},"pane":{}})",
      R"({"id":"a","level":1,"url":null,"titles":{},"keywords":{},"pane":{}})",
      R"(["a"])",
  };
  for (const char* text : bad) EXPECT_THROW(kit::decodeText<Setting>(text), kit::RPCError) << text;
}

}  // namespace
}  // namespace sorvenix::settings
