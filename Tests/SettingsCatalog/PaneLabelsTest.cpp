/*
 * Checks which texts count as labels and how Pane::labels gathers them. Pane::isLabel judges a
 * single text, with stricter rules for English than for other languages. Pane::labels reads the
 * .loctable files in the pane's resources folder, keeps the rows whose English text passes, drops
 * repeated texts and adds the translations that pass in turn. It sees the tables as they are at
 * the time of the call, so a test can rewrite one and call again.
 */
#include "SystemSettings/SettingsCatalog/Pane.hpp"

#include "BundleFixture.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::Bundle;

TEST(PaneLabels, WhatLooksLikeALabel) {
  struct Row {
    std::string text;
    bool english;
    bool label;
  };
  // English texts need 4 to 64 characters, an upper-case first letter and at most ten words; the
  // others need 2 to 48 characters. Length is not counted in bytes: 名 takes three bytes but is one
  // character, so it fails. Dull texts are matched whole and without regard to case, so "DONE"
  // fails while "Don’t Allow Apps" passes. "Écran" is split after its escape because the c would
  // be read as another hex digit.
  const Row rows[] = {
      {"Low", true, false},                       // 3 characters
      {"Lows", true, true},                       // 4
      {"A" + std::string(63, 'b'), true, true},   // 64
      {"A" + std::string(64, 'b'), true, false},  // 65
      {"Cafe\xCC\x81", true, true},               // 4 characters, 5 scalars
      {"Night Shift\xE2\x80\xA6", true, false},   // …
      {"Night Shift...", true, false},
      {"Use 100% Power", true, false},
      {"Two\nLines", true, false},
      {"Mail @ Home", true, false},
      {"Name {x}", true, false},
      {"Less <b>", true, false},
      {"Snake_Case", true, false},
      {"Allow Access?", true, false},
      {"Allow Access\xEF\xBC\x9A", true, false},  // ：
      {"Sleep Now.", true, false},
      {"Wait!", true, false},
      {"Red, Green", true, true},  // a comma inside is fine
      {"lower case", true, false},
      {"\xC3\x89"
       "cran",
       true, true},  // É
      {"E\xCC\x81"
       "cran",
       true, true},  // É decomposed
      {"\xC7\x85"
       "ungla",
       true, false},  // ǅ is title case, not upper case
      {"1 Password", true, false},
      {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE5\x85\xA5\xE5\x8A\x9B", true, false},  // uncased
      {"One two three four five six seven eight nine ten", true, true},
      {"One two three four five six seven eight nine ten eleven", true, false},
      {"One  two   three four five six seven eight nine ten", true, true},  // runs of spaces are one gap
      {"Done", true, false},
      {"DONE", true, false},
      {"Learn More", true, false},
      {"Don\xE2\x80\x99t Allow", true, false},
      {"Don't Allow", true, false},
      {"Don\xE2\x80\x99t Allow Apps", true, true},
      {"ab", false, true},  // 2 characters
      {"a", false, false},
      {"\xE5\x90\x8D", false, false},  // 1 character
      {"\xE5\x90\x8D\xE5\x89\x8D", false, true},
      {std::string(48, 'x'), false, true},
      {std::string(49, 'x'), false, false},
      {"done", false, true},  // only English texts are dull
      {"lower case words", false, true},
      {"\xE5\x90\x8D\xE5\x89\x8D\xE3\x80\x82", false, false},  // ends in 。
      {"\xE5\x90\x8D\xE5\x89\x8D\xEF\xBC\x9F", false, false},  // ends in ？
      {"100 %", false, false},
      {"", true, false},
      {"", false, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Pane::isLabel(row.text, row.english), row.label) << row.text << (row.english ? " (en)" : "");
  }
  // Adding or removing a dull text means changing this number too.
  EXPECT_EQ(Pane::dull().size(), 48u);
}

TEST(PaneLabels, LabelsComeFromTheStringTablesButInfoPlist) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  bundle.table("InfoPlist.loctable", {{"en", {{"CFBundleName", "Info Plist Name"}}}});
  // The name is matched by its beginning, so this table is skipped just as InfoPlist is.
  bundle.table("InfoPlistExtra.loctable", {{"en", {{"k", "Also Skipped"}}}});
  // The German c-long has 49 characters, one over the bound, so that label keeps its English title
  // alone. Chinese appears under two names: the empty text of zh_CN gives way to the usable one of
  // zh-Hans.
  bundle.table("Localizable.loctable",
               {{"en", {{"ask", "Ask to Join Networks"}, {"b-done", "Done"}, {"c-long", "Limit IP Address Tracking"}}},
                {"de", {{"ask", "Auf Netze hinweisen"}, {"c-long", std::string(49, 'x')}}},
                {"ja", {{"ask", "\xE5\x95\x8F"}}},  // one character: not a label
                {"zh_CN", {{"ask", ""}}},
                {"zh-Hans", {{"ask", "\xE8\xAF\xA2\xE9\x97\xAE\xE5\x8A\xA0\xE5\x85\xA5"}}}});
  // "Ask To Join networks" differs from Localizable's "Ask to Join Networks" in case only, which
  // is enough to make them repeats.
  bundle.table("Alerts.loctable", {{"en", {{"again", "Ask To Join networks"}, {"new", "Auto-Join Hotspot"}}}});
  // The English text decides whether a row becomes a label, so a table with German alone gives
  // none.
  bundle.table("Empty.loctable", {{"de", {{"k", "Nur Deutsch"}}}});
  // The text would pass as a label; it stays out because only .loctable files are read here.
  bundle.resource("Other.strings", "\"k\" = \"Not a Table\";");

  Pane pane;
  pane.id = "com.apple.wifi";
  pane.resources = bundle.path() + "/Contents/Resources";
  pane.names = {{"en", "Wi-Fi"}};
  // A label has no anchor of its own, so all labels of a pane share this url and differ by id,
  // which is built from table name and row key.
  const std::string url = "x-apple.systempreferences:com.apple.wifi";
  const std::vector<Setting> expected = {
      // "Alerts" sorts before "Localizable"; its text comes first and makes the later one a repeat.
      {"com.apple.wifi#label/Alerts/again",
       Setting::Level::label,
       url,
       {{"en", "Ask To Join networks"}},
       {},
       pane.names},
      {"com.apple.wifi#label/Alerts/new", Setting::Level::label, url, {{"en", "Auto-Join Hotspot"}}, {}, pane.names},
      {"com.apple.wifi#label/Localizable/c-long",
       Setting::Level::label,
       url,
       {{"en", "Limit IP Address Tracking"}},
       {},
       pane.names},
  };
  EXPECT_EQ(pane.labels(SettingsCatalog::sorvenixLanguages()), expected);

  // With the repeat gone from the earlier table, the translations show; those failing the test are left out.
  bundle.table("Alerts.loctable", {{"en", {{"new", "Auto-Join Hotspot"}}}});
  const std::vector<Setting> labels = pane.labels(SettingsCatalog::sorvenixLanguages());
  // The order is now Alerts/new, Localizable/ask, Localizable/c-long, so index 1 below is the row
  // that was hidden as a repeat.
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[1].id, "com.apple.wifi#label/Localizable/ask");
  EXPECT_EQ(labels[1].titles, (Texts{{"de", "Auf Netze hinweisen"},
                                     {"en", "Ask to Join Networks"},
                                     {"zh-Hans", "\xE8\xAF\xA2\xE9\x97\xAE\xE5\x8A\xA0\xE5\x85\xA5"}}));
}

// The 50 characters pass the English bound of 64 but not the bound of 48 for translations. Putting
// every title through the second test would leave this label with no title at all.
TEST(PaneLabels, TheEnglishTitleStaysWhenItFailsTheShorterBound) {
  TemporaryFolder folder;
  Bundle bundle(folder, "Wifi.appex");
  const std::string fifty = "Show" + std::string(46, 'x');  // an English label of 50 characters
  bundle.table("Localizable.loctable", {{"en", {{"k", fifty}}}});
  Pane pane;
  pane.id = "p";
  pane.resources = bundle.path() + "/Contents/Resources";
  const std::vector<Setting> labels = pane.labels(SettingsCatalog::sorvenixLanguages());
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].titles, (Texts{{"en", fifty}}));
}

}  // namespace
}  // namespace sorvenix::settings
