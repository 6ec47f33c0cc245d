/*
 * Checks the settings cache from its key to its file. A key is built from the operating system
 * version and the first language, and is stored with the settings in one JSON object. Reading
 * yields optional text, and usableSettings turns that into settings if it decodes, carries the
 * expected key and holds at least one setting. The environment decides the languages and the
 * folder, so those tests set the variables themselves.
 */
#include "SystemSettings/SettingsCatalog/SettingsCache.hpp"

#include "SettingPrinter.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;
using Strings = std::vector<std::string>;

// Has the shape systemKey produces: the key form 2, the system's version, then the language tag,
// separated by spaces.
const std::string system = "2 Linux 6.1.0-18-amd64 #1 SMP Debian de-DE";

// The pane has no keywords or pane name and the label has no titles, so empty maps take part in
// the round trip.
const Kept kept{system,
                {{"com.apple.wifi",
                  Setting::Level::pane,
                  "x-apple.systempreferences:com.apple.wifi",
                  {{"de", "WLAN"}, {"en", "Wi-Fi"}},
                  {},
                  {}},
                 {"com.apple.wifi#label/Localizable/k",
                  Setting::Level::label,
                  "x-apple.systempreferences:com.apple.wifi",
                  {},
                  {},
                  {{"en", "Wi-Fi"}}}}};

// The level goes in as raw JSON, so a caller can pass a number out of range or a quoted string.
std::string setting(const std::string& level) {
  return R"({"id":"a","level":)" + level + R"(,"url":"u","titles":{"en":"A"},"keywords":{},"pane":{}})";
}

TEST(SettingsCache, ACacheIsUsedOnlyWhenItDecodesUnderTheSameKeyAndHoldsSettings) {
  const std::string good = R"({"system":")" + system + R"(","settings":[)" + setting("2") + "]}";
  struct Row {
    const char* what;
    std::optional<std::string> text;
    bool usable;
  };
  // The unusable rows each break one condition. Dropping the last two characters of the good text
  // removes the closing brackets. One setting with level 4 spoils the whole list, even though the
  // setting before it is valid.
  const Row rows[] = {
      {"usable", good, true},
      {"keys in another order, and further keys",
       R"({"extra":1,"settings":[)" + setting("0") + R"(],"system":")" + system + R"("})", true},
      {"no file", std::nullopt, false},
      {"empty file", "", false},
      {"not JSON", "settings", false},
      {"cut short", good.substr(0, good.size() - 2), false},
      {"not an object", "[]", false},
      {"no system key", R"({"settings":[)" + setting("2") + "]}", false},
      {"no settings", R"({"system":")" + system + R"("})", false},
      {"system not a string", R"({"system":2,"settings":[)" + setting("2") + "]}", false},
      {"another system", R"({"system":"2 Linux 6.1.0-18-amd64 #1 SMP Debian en-US","settings":[)" + setting("2") + "]}",
       false},
      {"an older key form",
       R"({"system":"1 Linux 6.1.0-18-amd64 #1 SMP Debian de-DE","settings":[)" + setting("2") + "]}", false},
      {"empty list", R"({"system":")" + system + R"(","settings":[]})", false},
      {"a level of 4", R"({"system":")" + system + R"(","settings":[)" + setting("2") + "," + setting("4") + "]}",
       false},
      {"a level as text", R"({"system":")" + system + R"(","settings":[)" + setting("\"pane\"") + "]}", false},
  };
  // The text is optional, so the result of reading a file that is not there can be passed on
  // directly.
  for (const Row& row : rows) EXPECT_EQ(usableSettings(row.text, system).has_value(), row.usable) << row.what;
  EXPECT_EQ(usableSettings(good, system)->at(0).titles, (Texts{{"en", "A"}}));
}

TEST(SettingsCache, TheFileIsCompactJsonWrittenWhole) {
  TemporaryFolder folder;
  const std::string path = folder / "settings.json";
  ASSERT_TRUE(writeCacheFile(path, kept));
  const std::string text = TemporaryFolder::read(path);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.substr(0, 11), R"({"system":")");
  EXPECT_EQ(decodeKept(text), kept);
  EXPECT_EQ(readCacheFile(path), text);
  // The whole path back: file, text, key check, settings.
  EXPECT_EQ(usableSettings(readCacheFile(path), system), kept.settings);

  // A text that is not UTF-8 is written with U+FFFD in its place.
  Kept repaired = kept;
  repaired.settings[0].titles["en"] = "a\xFF";
  ASSERT_TRUE(writeCacheFile(path, repaired));
  // This second write went to the same path, so it also shows that an existing file is replaced.
  EXPECT_EQ(decodeKept(TemporaryFolder::read(path))->settings[0].titles.at("en"), "a\uFFFD");

  // Writing does not create the parent folder; it reports failure. Reading from there gives no
  // value, which differs from the empty text of an empty file.
  EXPECT_FALSE(writeCacheFile(folder / "missing/settings.json", kept));
  EXPECT_FALSE(readCacheFile(folder / "missing/settings.json"));
}

TEST(SettingsCache, TheSystemKeyNamesTheSystemAndTheFirstLanguage) {
  EXPECT_EQ(systemKey("Linux 6.1", {"de-DE", "en"}), "2 Linux 6.1 de-DE");
  // Without a language the key keeps its trailing space, so it equals no key that has one.
  EXPECT_EQ(systemKey("Linux 6.1", {}), "2 Linux 6.1 ");
  EXPECT_FALSE(operatingSystemVersion().empty());

  struct Row {
    const char* language;
    const char* lcAll;
    const char* lang;
    Strings tags;
  };
  // Tags from LANGUAGE come first, then the one from the locale, with LC_ALL outranking LANG. The
  // encoding and the @ part are cut off and the underscore becomes a hyphen: sr_RS.UTF-8@latin
  // gives sr-RS. A C locale in LC_ALL empties the list, even with LANGUAGE set to de.
  const Row rows[] = {
      {nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
      {"fr_CA:de", nullptr, "de_DE.UTF-8", {"fr-CA", "de", "de-DE"}},
      {nullptr, nullptr, "sr_RS.UTF-8@latin", {"sr-RS"}},
      {nullptr, "zh_TW.UTF-8", "de_DE.UTF-8", {"zh-TW"}},
      {"de", "C.UTF-8", "de_DE.UTF-8", {}},  // no language for messages
      {nullptr, nullptr, nullptr, {}},
  };
  for (const Row& row : rows) {
    ScopedEnv env;
    env.set("LANGUAGE", row.language);
    env.set("LC_ALL", row.lcAll);
    // Cleared in each row, since a value from the machine running the test could outrank LANG.
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", row.lang);
    EXPECT_EQ(systemLanguages(), row.tags) << (row.lang ? row.lang : "(no LANG)");
  }
}

TEST(SettingsCache, TheFileLivesInTheUsersCacheFolder) {
  TemporaryFolder folder;
  ScopedEnv env;
  env.set("XDG_CACHE_HOME", folder / "cache");
  // This call has to come before the stat below: the test itself never creates the folder, so its
  // existence shows that asking for the path makes it.
  EXPECT_EQ(cacheFile(), folder / "cache/com.dravimo.settings/settings.json");
  struct stat info {};
  ASSERT_EQ(stat((folder / "cache/com.dravimo.settings").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The mask 077 picks the bits of group and others. A mode of 0700 leaves 0, while 0755 would
  // leave 055.
  EXPECT_EQ(info.st_mode & 077, 0u);
}

}  // namespace
}  // namespace sorvenix::settings
