/*
 * Pins down the search keys an application gets from its file stem and aliases, and how typed
 * terms are graded against them. A built AppKeys holds folded names with marked word starts, a
 * word list and initials. match grades a list of terms by the names and initials, while isTypo
 * looks for near misses in the word list. The tests make their own keys and need no order among
 * themselves.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SorvenixCore/apps/AppKeys.hpp"

namespace sorvenix::core {
namespace {

std::vector<std::string> nameBytes(const AppKeys& keys) {
  std::vector<std::string> out;
  for (const AppKeys::Name& name : keys.names) out.push_back(name.bytes);
  return out;
}

// The word starts of a name as a string of '^' (start) and '.'.
std::string startsOf(const AppKeys::Name& name) {
  std::string out;
  for (const bool start : name.starts) out += start ? '^' : '.';
  return out;
}

using Strings = std::vector<std::string>;

TEST(AppKeysBuild, LatinNameGivesItsBytesWordsAndInitials) {
  const AppKeys keys("/apps/Sound Studio Pro.desktop", "Sound Studio Pro", {});
  EXPECT_EQ(keys.path, "/apps/Sound Studio Pro.desktop");
  ASSERT_EQ(keys.names.size(), 1u);
  EXPECT_EQ(keys.names[0].bytes, "sound studio pro");
  // One mark per byte: the words start at 0, 6 and 13, and the spaces at 5 and 12 are no starts.
  EXPECT_EQ(startsOf(keys.names[0]), "^.....^......^..");
  EXPECT_FALSE(keys.names[0].spelled);
  EXPECT_EQ(keys.wordList, (Strings{"sound studio pro", "sound", "studio"}));  // "pro" is too short
  EXPECT_EQ(keys.initials, (Strings{"ssp"}));
}

TEST(AppKeysBuild, HanNameGivesItsReadingsAndTheirInitials) {
  const AppKeys keys("/apps/音乐.desktop", "音乐", {});
  // The second character reads le or yue, so two spelled forms follow the name's own bytes.
  EXPECT_EQ(nameBytes(keys), (Strings{"音乐", "yinle", "yinyue"}));
  EXPECT_FALSE(keys.names[0].spelled);
  EXPECT_TRUE(keys.names[1].spelled);
  EXPECT_EQ(startsOf(keys.names[1]), "^..^.");
  EXPECT_EQ(startsOf(keys.names[2]), "^..^..");
  EXPECT_EQ(keys.wordList, (Strings{"音乐", "yinle", "yinyue"}));
  EXPECT_EQ(keys.initials, (Strings{"yl", "yy"}));

  const AppKeys mixed("/apps/Note音乐.desktop", "Note音乐", {});
  EXPECT_EQ(nameBytes(mixed), (Strings{"note音乐", "noteyinle", "noteyinyue"}));
  EXPECT_EQ(mixed.wordList, (Strings{"note音乐", "note", "noteyinle", "noteyinyue"}));
  // Each reading gives two strings of initials, with the Latin word cut to its first letter and
  // then with it whole, as in nyl and noteyl.
  EXPECT_EQ(mixed.initials, (Strings{"nyl", "noteyl", "nyy", "noteyy"}));
}

TEST(AppKeysBuild, AliasesFollowTheStemEachNameOnce) {
  // The alias Firefox folds to the stem, the empty one is dropped and web browser repeats Web
  // Browser once folded, which leaves three names out of six.
  const AppKeys keys("/apps/firefox.desktop", "firefox",
                     Strings{"Firefox", "Firefox Web Browser", "", "Web Browser", "web browser"});
  EXPECT_EQ(nameBytes(keys), (Strings{"firefox", "firefox web browser", "web browser"}));
  // Unlike the names, the word list keeps repeats. The 3 bytes of web are too few to be listed,
  // while the 4 of note above were enough.
  EXPECT_EQ(keys.wordList,
            (Strings{"firefox", "firefox", "firefox web browser", "firefox", "browser", "web browser", "browser"}));
  EXPECT_EQ(keys.initials, (Strings{"fwb", "wb"}));
  // One word without Han characters has no initials.
  EXPECT_TRUE(AppKeys("/apps/x.desktop", "Terminal", {}).initials.empty());
}

TEST(AppKeysBuild, ReadingsAreCappedAtEight) {
  // Four characters of two readings each would give 16 forms; the fourth
  // keeps only its first reading.
  const std::vector<std::vector<std::string>> forms = AppKeys::spellings(AppKeys::words(AppKeys::tokens("乐乐乐乐")));
  ASSERT_EQ(forms.size(), 8u);
  EXPECT_EQ(forms.front(), (Strings{"le", "le", "le", "le"}));
  // The last character still free to vary changes first, here the third.
  EXPECT_EQ(forms[1], (Strings{"le", "le", "yue", "le"}));
  for (const Strings& form : forms) EXPECT_EQ(form.back(), "le");
  EXPECT_EQ(AppKeys::spellings({}), std::vector<Strings>(1));
  // Eight readings at most, plus the name itself, make nine.
  EXPECT_LE(AppKeys("/apps/x.desktop", "乐乐乐乐乐乐", {}).names.size(), 9u);
}

TEST(AppKeysMatch, TermsAgainstNames) {
  const AppKeys sound("/apps/Sound Studio Pro.desktop", "Sound Studio Pro", {});
  const AppKeys music("/apps/音乐.desktop", "音乐", {});
  struct Case {
    const AppKeys* keys;
    Strings terms;
    std::optional<AppMatch> match;
  };
  // All terms have to be found and the first one sets the grade, so pro with tudi is a word match
  // although tudi lies inside studio. The letter s begins both the word sound and the initials
  // ssp, and the word wins.
  const Case cases[] = {
      {&sound, {"soundstudio"}, std::nullopt},  // the space belongs to the name
      {&sound, {"studio"}, AppMatch::word},
      {&sound, {"ssp"}, AppMatch::initials},
      {&sound, {"ss"}, AppMatch::initialsStart},
      {&sound, {"tudi"}, AppMatch::inside},
      {&sound, {"tu"}, std::nullopt},  // inside a word, too short to count
      {&sound, {"sound studio pro"}, AppMatch::exact},
      {&sound, {"o pro"}, AppMatch::inside},
      {&sound, {"sound", "pro"}, AppMatch::word},  // the first term decides
      {&sound, {"pro", "tudi"}, AppMatch::word},
      {&sound, {"sound", "xyz"}, std::nullopt},
      {&sound, {"sound", ""}, std::nullopt},
      {&sound, {"ss", "sound"}, std::nullopt},  // initials only for a single term
      {&sound, {"s"}, AppMatch::word},
      {&sound, {""}, std::nullopt},
      {&sound, {}, std::nullopt},
      {&music, {"yin"}, AppMatch::word},
      {&music, {"inle"}, std::nullopt},  // readings match only where a reading begins
      {&music, {"yl"}, AppMatch::initials},
      {&music, {"yinle"}, AppMatch::exact},
      {&music, {"音乐"}, AppMatch::exact},
      {&music, {"乐"}, AppMatch::word},
      {&music, {"yue"}, AppMatch::word},
      {&music, {"yin", "le"}, AppMatch::word},
      {&music, {"yin", "nle"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& t : c.terms) label += "[" + t + "]";
    EXPECT_EQ(c.keys->match(c.terms), c.match) << c.keys->path << " " << label;
  }
}

TEST(AppKeysMatch, AnAliasCanMatchBetterThanTheStem) {
  // A dot separates words too, so gnome and nautilus start words of the stem; the exact match for
  // files has to come from the alias.
  const AppKeys keys("/apps/org.gnome.Nautilus.desktop", "org.gnome.Nautilus", Strings{"Files"});
  EXPECT_EQ(keys.match(Strings{"files"}), AppMatch::exact);
  EXPECT_EQ(keys.match(Strings{"nautilus"}), AppMatch::word);
  EXPECT_EQ(keys.match(Strings{"gnome"}), AppMatch::word);
}

TEST(AppKeysTypo, NearMissesOfAWordsBeginning) {
  struct Case {
    std::string term;
    std::string word;
    bool typo;
  };
  // The term is held against beginnings of the word from one byte shorter to one byte longer than
  // itself, and swapping two neighbours is one edit. trmnial needs two edits, a missing e and a
  // swap, but with 7 bytes it may have one.
  const Case cases[] = {
      {"fidner", "finder", true},  // one transposition
      {"noets", "notes", true},
      {"termnial", "terminal", true},  // 8 bytes: two edits allowed
      {"termnail", "terminal", true},
      {"trmnial", "terminal", false},  // 7 bytes: one edit only
      {"asfari", "safari", false},     // first bytes differ
      {"fnidre", "finder", false},     // two transpositions in 6 bytes
      {"nxtxs", "notes", false},
      {"photosh", "photoshop", true},     // a prefix of the word
      {"calculatr", "calculator", true},  // compared with one byte more
      {"clacualtor", "calculator", true},
      {"abcd", "abc", true},               // one byte less is the longest prefix
      {"abcd", "ab", false},               // no prefix of a length compared
      {"fin", "finder", false},            // 3 bytes are too few
      {"f\xC3\xAFnder", "finder", false},  // only ASCII terms
      {"fidner", "", false},
  };
  for (const Case& c : cases) {
    AppKeys keys;
    // The list is set by hand so that one word decides; zzzz in front of it shows that the search
    // goes on past a word that fails.
    keys.wordList = {"zzzz", c.word};
    EXPECT_EQ(keys.isTypo(c.term), c.typo) << c.term << " / " << c.word;
  }
  const AppKeys built("/apps/Visual Studio Code.desktop", "Visual Studio Code", {});
  EXPECT_TRUE(built.isTypo("visual studio cdoe"));
  EXPECT_TRUE(built.isTypo("stuido"));
  // Against the longest beginning compared, the 17 bytes "visual studio cod", two spaces are
  // missing and the last e is too many: three edits.
  EXPECT_FALSE(built.isTypo("visualstudiocode"));
}

TEST(AppMatchValue, RawValues) {
  EXPECT_EQ(rawValue(AppMatch::exact), 0);
  EXPECT_EQ(rawValue(AppMatch::typo), 5);
  EXPECT_EQ(appMatch(3), AppMatch::initialsStart);
  // 6 and -1 lie just outside the values 0 to 5 and give no grade instead of an invalid one.
  EXPECT_EQ(appMatch(6), std::nullopt);
  EXPECT_EQ(appMatch(-1), std::nullopt);
}

}  // namespace
}  // namespace sorvenix::core
