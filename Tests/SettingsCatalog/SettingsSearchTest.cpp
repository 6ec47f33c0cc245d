/*
 * Checks how settings become search entries and how a query ranks them. publishedEntries orders a
 * list of settings, drops untitled and repeated ones and prepares folded text for one language;
 * rankedMatches then returns ids, or no value when the query should get no answer. The first two
 * tests share one constant catalog and its English entries, while the last builds its own.
 */
#include "SystemSettings/SettingsCatalog/SettingsSearch.hpp"

#include "SettingPrinter.hpp"

#include <gtest/gtest.h>

namespace sorvenix::settings {
namespace {

using Strings = std::vector<std::string>;
using Level = Setting::Level;

// The pane comes before the keywords here because more callers need it, while the aggregate below
// takes keywords first. Both are Texts, so a swap would compile without complaint.
Setting make(const char* id, Level level, Texts titles, Texts pane = {}, Texts keywords = {}) {
  return {id,
          level,
          std::string("x-apple.systempreferences:") + id,
          std::move(titles),
          std::move(keywords),
          std::move(pane)};
}

// Levels and titles are deliberately out of order, so a correct result cannot come from input
// order alone. The twins are the exception: they tie in everything compared, and their order here
// decides. The É literal is split because the c of clair is a hex digit and would be read as part
// of the escape.
const std::vector<Setting> catalog = {
    make("night#label", Level::label, {{"en", "Night Shift"}}, {{"en", "Displays"}}),
    make("wifi#setting", Level::setting, {{"en", "Wi-Fi"}}, {{"en", "Wi-Fi"}}),
    make("wifi", Level::pane, {{"en", "Wi-Fi"}, {"de", "WLAN"}}),
    make("calling", Level::section, {{"en", "Wi-Fi Calling"}}, {{"en", "Phone"}, {"de", "Telefon"}}),
    make("ask", Level::label, {{"en", "Ask to Join Hotspots"}}, {{"en", "Wi-Fi"}}),
    make("cafe", Level::setting, {{"en", "Caf\xC3\xA9 Mode"}}, {{"en", "Kitchen"}}, {{"en", "espresso crema"}}),
    make("bluetooth", Level::pane,
         {{"en", "Bluetooth"},
          {"ja", "\xE3\x83\x96\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\x88\xE3\x82\xA5\xE3\x83\xBC\xE3\x82\xB9"}}),
    make("nightly", Level::setting, {{"en", "Nightly"}}),
    make("light", Level::setting, {{"en", "Night Light"}}),
    make("shift", Level::setting, {{"en", "Night Shift"}}),
    make("schedule", Level::section, {{"en", "Night Shift Schedule"}}, {{"en", "Displays"}}),
    make("eclair-decomposed", Level::setting,
         {{"en",
           "E\xCC\x81"
           "clair"}}),
    make("eclair", Level::setting, {{"en", "Eclair"}}),
    make("twin-1", Level::setting, {{"en", "Twin"}}, {{"en", "One"}}),
    make("twin-2", Level::setting, {{"en", "Twin"}}, {{"en", "Two"}}),
};

// Has to stay below the catalog: objects at this scope are initialized from top to bottom within a
// source file.
const std::vector<SearchEntry> entries = publishedEntries(catalog, "en");

Strings ranked(std::string_view query, std::int64_t limit = 50, bool automatic = false) {
  // The marker keeps a refused query apart from one that was answered with no matches.
  return rankedMatches(entries, query, limit, automatic).value_or(Strings{"(no answer)"});
}

TEST(SettingsSearch, MatchesAreRankedThenOrdered) {
  struct Row {
    const char* query;
    Strings ids;
  };
  // An equal title is class 0, a prefix class 1, all words within the title class 2, and other
  // texts class 3. Within a class the level decides, then length, then text. For "night" all five
  // are prefixes: the section leads despite its length, then Nightly with 7 characters, then Night
  // Light before Night Shift at 11 each, and the label last. For "night shift" the equal titles
  // win, so the section drops to the end.
  const Row rows[] = {
      // equal title: pane before setting; then the prefix match
      {"wi-fi", {"wifi", "wifi#setting", "calling"}},
      {"WI-FI", {"wifi", "wifi#setting", "calling"}},
      {"\xEF\xBC\xB7\xEF\xBD\x89-\xEF\xBC\xA6\xEF\xBD\x89", {"wifi", "wifi#setting", "calling"}},  // full width
      {"cafe mode", {"cafe"}},  // accents folded: class 0
      {"CAFE\xCC\x81   MODE", {"cafe"}},
      {"mode cafe", {"cafe"}},  // both words in the title: class 2
      {"espresso", {"cafe"}},   // keywords: class 3
      {"wlan", {"wifi"}},       // another language's title
      {"\xE3\x83\x96\xE3\x83\xAB", {"bluetooth"}},
      {"join ask", {"ask"}},   // reversed words: class 2
      {"ask wi-fi", {"ask"}},  // a term found in the pane's name only
      {"telefon", {}},         // only the pane's name: no match
      {"phone calling", {"calling"}},
      {"kitchen", {}},
      // shorter first, then text order; sections before settings before labels
      {"night", {"schedule", "nightly", "light", "shift", "night#label"}},
      {"night shift", {"shift", "night#label", "schedule"}},
      // canonically equal titles compare by their composed form: E before É
      {"clair", {"eclair", "eclair-decomposed"}},
      {"twin", {"twin-1", "twin-2"}},  // all equal: published order
      {"zebra", {}},
  };
  for (const Row& row : rows) EXPECT_EQ(ranked(row.query), row.ids) << row.query;
}

TEST(SettingsSearch, QueriesWithoutTermsGetNoAnswerAndLimitsCut) {
  EXPECT_FALSE(rankedMatches(entries, "", 10, false));
  EXPECT_FALSE(rankedMatches(entries, " \t\n\xE3\x80\x80 ", 10, false));  // ideographic space too
  // An automatic query needs at least two characters. The next line shows that a letter with its
  // combining accent counts as one.
  EXPECT_FALSE(rankedMatches(entries, "a", 10, true));
  EXPECT_FALSE(rankedMatches(entries, " E\xCC\x81 ", 10, true));  // one character, two scalars
  // A prefix, then titles holding the term by level and length, then the German title "WLAN".
  EXPECT_EQ(ranked("a", 50, false), (Strings{"ask", "calling", "eclair", "eclair-decomposed", "cafe", "wifi"}));
  // The length counts for the whole query, so two terms of one letter each pass. The check is that
  // an answer exists, not that it holds matches.
  EXPECT_TRUE(rankedMatches(entries, "a b", 10, true));
  EXPECT_TRUE(rankedMatches(entries, "ab", 10, true));

  ASSERT_EQ(ranked("i").size(), 13u);
  // A limit of zero or less still gives an answer, an empty one, unlike a query without terms.
  EXPECT_EQ(ranked("i", 0), Strings{});
  EXPECT_EQ(ranked("i", -3), Strings{});
  // No title starts with i, so the level decides: the pane first, then the shorter of the two
  // sections.
  EXPECT_EQ(ranked("i", 2), (Strings{"wifi", "calling"}));
  // Automatic queries stop at 8 matches even when the limit allows 20; a smaller limit still
  // applies. The doubled term is needed because a single i would be refused as too short.
  EXPECT_EQ(ranked("i i", 20, true).size(), 8u);
  EXPECT_EQ(ranked("i i", 3, true).size(), 3u);
  EXPECT_EQ(ranked("i i", 20, false).size(), 13u);
}

TEST(PublishedEntries, LevelOrderFirstTitlePerPaneAndNoEmptyTitles) {
  const std::vector<Setting> settings = {
      make("label", Level::label, {{"en", "Sound"}}, {{"en", "Sound"}}),
      make("setting-upper", Level::setting, {{"en", "ALERTS"}}, {{"en", "Sound"}}),
      make("setting-lower", Level::setting, {{"en", "alerts"}}, {{"en", "Sound"}}),
      make("other-pane", Level::setting, {{"en", "Alerts"}}, {{"en", "Notifications"}}),
      make("section", Level::section, {{"en", "sound"}}, {{"en", "Sound"}}),
      make("untitled", Level::pane, {}),
      make("pane", Level::pane, {{"en", "Sound"}, {"de", "Ton"}}),
      make("unnamed-pane-a", Level::label, {{"ja", "\xE9\x9F\xB3"}}, {{"ja", "x"}}),
      make("unnamed-pane-b", Level::label, {{"ja", "\xE9\x9F\xB3"}}),
  };
  const std::vector<SearchEntry> published = publishedEntries(settings, "en");
  Strings ids;
  for (const SearchEntry& entry : published) ids.push_back(entry.setting.id);
  // A pane name only in Japanese counts as none, so both labels have the same key.
  EXPECT_EQ(ids, (Strings{"pane", "section", "setting-upper", "other-pane", "unnamed-pane-a"}));

  const SearchEntry& pane = published.front();
  EXPECT_EQ(pane.title, "Sound");
  EXPECT_EQ(pane.foldedTitle, "sound");
  EXPECT_EQ(pane.pane, "");
  ASSERT_EQ(published[1].setting.id, "section");
  EXPECT_EQ(published[1].pane, "sound");

  // The literals are split where the next letter is a hex digit: without the break, the F after
  // \x84 would join the escape.
  const SearchEntry cafe = makeEntry(make("cafe", Level::setting,
                                          {{"en", "Caf\xC3\xA9"},
                                           {"de",
                                            "K\xC3\x84"
                                            "FFCHEN"}},
                                          {{"en", "Kitchen"},
                                           {"de",
                                            "K\xC3\xBC"
                                            "che"}},
                                          {{"en", "Espresso"}}),
                                     "Caf\xC3\xA9");
  EXPECT_EQ(cafe.foldedTitle, "cafe");
  // Titles come first in the order of their language codes, so de before en, then the keywords,
  // all folded. Line breaks separate the texts, and since a query is split at white space, no term
  // can match across two of them.
  EXPECT_EQ(cafe.searched, "kaffchen\ncafe\nespresso");
  // Pane names are kept apart from the searched text, because a match there alone does not count.
  EXPECT_EQ(cafe.pane, "kuche\nkitchen");

  // In German the German titles show and decide.
  const std::vector<SearchEntry> german = publishedEntries(settings, "de");
  EXPECT_EQ(german.front().title, "Ton");
}

}  // namespace
}  // namespace sorvenix::settings
