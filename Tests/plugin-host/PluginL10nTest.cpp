/*
 * Checks how translated texts from a bundle's l10n folder are laid over a plug-in manifest. The
 * first tests decode an overlay from JSON and apply it to a manifest in memory. The later ones
 * write language files into a temporary bundle and check which file is picked for the host's
 * language, and what is logged when that file cannot be used.
 */
#include "plugin-host/PluginL10n.hpp"

#include <gtest/gtest.h>

#include "ManifestFixtures.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;
using M = PluginManifest;
using Strings = std::vector<std::string>;

// A manifest with every translatable text.
M translatable() {
  M m = testing::validManifest();
  m.summary = "Forecasts";
  // The badge has a symbol but no text, so a translated badge has to fill in the text and leave
  // the symbol alone.
  m.badge = M::Badge{{}, "cloud"};
  m.provides = {{"forecast", "Forecast"}, {"alert", "Alert"}};
  m.access = M::Access{.read = {}, .launch = std::vector<M::Launch>{{"radar", "Radar", "radar"}}};
  m.actions = {M::Action{"open", "Open"}};
  m.commands = {{"clear", "Clear", {}, {}, {}}, {"reset", "Reset", "Sure?"}};
  // The three settings cover the ways option titles can be missing: unit has two titles for three
  // options, city has options without titles, and mode has an empty list of options.
  m.settings = {{"unit", "Unit", "choice", Strings{"a", "b", "c"}, Strings{"A", "B"}},
                {"city", {}, "text", Strings{"x", "y"}},
                {"mode", {}, "choice", Strings{}}};
  return m;
}

// A value of the wrong type makes this throw kit::RPCError, which the file tests below rely on.
PluginL10n overlay(std::string_view json) { return kit::decodeText<PluginL10n>(json); }

TEST(PluginL10nApply, TextsLaidOverTheManifest) {
  struct Case {
    const char* name;
    std::string_view overlay;
    std::function<void(M&)> expected;  // what changes in translatable()
  };
  // In the option titles case, unit translates b and leaves c empty. So a keeps its own title "A",
  // b becomes "Bee", and c, which has no third title to fall back on, shows its value "c". For
  // city, an empty options object is enough to give titles, taken from the values x and y. The
  // unknown option z of mode adds nothing.
  const Case cases[] = {
      {"name", R"({"name":"Wetter"})", [](M& m) { m.name = "Wetter"; }},
      {"an empty name counts as none", R"({"name":""})", [](M&) {}},
      {"summary", R"({"summary":"Vorhersagen"})", [](M& m) { m.summary = "Vorhersagen"; }},
      {"a symbol badge gets a text", R"({"badge":"W"})", [](M& m) { m.badge->text = "W"; }},
      {"kinds, programs and actions by their ids",
       R"({"provides":{"forecast":"Vorhersage","alert":"","other":"X"},"launch":{"radar":"Regenradar"},
           "actions":{"open":"Öffnen","close":"Schließen"}})",
       [](M& m) {
         (*m.provides)[0].title = "Vorhersage";
         (*m.access->launch)[0].title = "Regenradar";
         (*m.actions)[0].title = "Öffnen";
       }},
      {"a note is added, a confirmation is not",
       R"({"commands":{"clear":{"title":"Leeren","note":"Alles","confirm":"Wirklich?"},"reset":{"confirm":"Sicher?"}}})",
       [](M& m) {
         (*m.commands)[0].title = "Leeren";
         (*m.commands)[0].note = "Alles";
         (*m.commands)[1].confirm = "Sicher?";
       }},
      {"option titles: translated, else the setting's own, else the value",
       R"({"settings":{"unit":{"options":{"b":"Bee","c":""}},"city":{"title":"Stadt","options":{}},
           "mode":{"note":"Modus","options":{"z":"Z"}}}})",
       [](M& m) {
         (*m.settings)[0].titles = Strings{"A", "Bee", "c"};
         (*m.settings)[1].title = "Stadt";
         (*m.settings)[1].titles = Strings{"x", "y"};
         (*m.settings)[2].note = "Modus";
         (*m.settings)[2].titles = Strings{};
       }},
      {"unknown keys and the string table change nothing", R"({"future":1,"strings":{"k":"v"}})", [](M&) {}},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh copy, and whole manifests are compared, so a change the case does
    // not name fails the test too.
    M expected = translatable();
    c.expected(expected);
    EXPECT_EQ(overlay(c.overlay).apply(translatable()), expected) << c.name;
  }
}

TEST(PluginL10nApply, NothingIsAddedThatTheManifestLacks) {
  const PluginL10n all = overlay(R"({"summary":"S","badge":"B","provides":{"k":"K"},"launch":{"l":"L"},
                                     "actions":{"a":"A"},"commands":{"c":{"title":"C"}},"settings":{"s":{"title":"T"}}})");
  M bare = testing::validManifest();
  EXPECT_EQ(all.apply(bare), bare);
  // Now the containers exist but hold nothing: an empty list of kinds, and access without launch
  // programs. Translations for unknown ids must still add no entries.
  bare.provides = std::vector<M::ProvidedKind>{};
  bare.access = M::Access{};
  EXPECT_EQ(all.apply(bare), bare);
}

TEST(PluginL10nFile, AbsentIsNotEmptyAndWrongTypesFail) {
  // An empty object gives an empty table, while null in the next line gives no table at all;
  // callers can tell the two apart.
  EXPECT_EQ(overlay(R"({"strings":{}})").strings, PluginL10n::Texts{});
  EXPECT_FALSE(overlay(R"({"strings":null})").strings);
  EXPECT_THROW(overlay(R"({"badge":3})"), kit::RPCError);
  EXPECT_THROW(overlay(R"({"commands":{"c":"Clear"}})"), kit::RPCError);
}

class PluginL10nLoad : public ::testing::Test {
 protected:
  std::string bundle(const std::vector<std::pair<std::string, std::string>>& files) {
    // The folder's name is the same on every call, so later calls within one test write to the
    // same path. With no files given, the loop below creates no l10n folder.
    const std::string path = folder_.folder("Weather.sorvenixplugin");
    for (const auto& [name, text] : files) folder_.write("Weather.sorvenixplugin/l10n/" + name, text);
    return path;
  }

  // The overlay of `bundle` for `language`, its log lines kept in log_.
  std::optional<PluginL10n> load(const std::string& bundle, std::string_view language) {
    return PluginL10n::load(bundle, language, [this](const std::string& line) { log_.push_back(line); });
  }

  TemporaryFolder folder_;
  Strings log_;
};

TEST_F(PluginL10nLoad, LanguagesAreTheJsonFilesInOrder) {
  // Written out of order on purpose of the sort check: de must come before fr. README.md and
  // es.JSON are left out, so the extension has to match in lower case.
  const std::string path = bundle({{"fr.json", "{}"}, {"de.json", "{}"}, {"README.md", ""}, {"es.JSON", "{}"}});
  EXPECT_EQ(PluginL10n::languages(path), (Strings{"de", "fr"}));
  EXPECT_TRUE(PluginL10n::languages(folder_ / "Missing.sorvenixplugin").empty());
}

TEST_F(PluginL10nLoad, TheFileThatFitsTheHostLanguage) {
  // Each file's name text repeats its language, so the loaded name tells which file was chosen.
  const std::string path = bundle({{"de.json", R"({"name":"de"})"},
                                   {"fr.json", R"({"name":"fr"})"},
                                   {"zh-Hans.json", R"({"name":"zh-Hans"})"},
                                   {"zh-Hant.json", R"({"name":"zh-Hant"})"},
                                   {"en.json", R"({"name":"en"})"}});
  struct Case {
    std::string_view language;
    std::optional<std::string> chosen;
  };
  // A region falls back to its language, as de-AT to de, and zh-TW and zh-CN lead to the script
  // they are written in. English gets no overlay even though en.json is there.
  const Case cases[] = {
      {"de", "de"},         {"de-AT", "de"},      {"fr-CA", "fr"},      {"zh-Hans", "zh-Hans"},  {"zh-Hant", "zh-Hant"},
      {"zh-TW", "zh-Hant"}, {"zh-CN", "zh-Hans"}, {"en", std::nullopt}, {"en-GB", std::nullopt}, {"ja", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<PluginL10n> chosen = load(path, c.language);
    EXPECT_EQ(chosen ? chosen->name : std::nullopt, c.chosen) << c.language;
  }
  EXPECT_TRUE(log_.empty());
}

TEST_F(PluginL10nLoad, NoOverlayWithoutAFileThatFits) {
  EXPECT_FALSE(load(bundle({}), "de"));
  EXPECT_FALSE(load(bundle({{"en.json", R"({"name":"en"})"}}), "de"));
  EXPECT_FALSE(load(folder_ / "Empty.sorvenixplugin", "de"));
  // The two Chinese scripts do not stand in for each other.
  EXPECT_FALSE(load(bundle({{"zh-Hans.json", "{}"}}), "zh-Hant"));
  EXPECT_TRUE(log_.empty());
}

TEST_F(PluginL10nLoad, AnUnusableFileLogsOneLine) {
  struct Row {
    std::string text;
    std::string why;
  };
  // For a wrong type, the reason names the path to the value, joined by dots, and then what was
  // found there.
  const Row rows[] = {
      {"{\"name\":", "the data isn't valid JSON"},
      {R"({"badge":3})", "badge: expected a string, found 3"},
      {R"({"settings":{"unit":{"options":{"a":false}}}})", "settings.unit.options.a: expected a string, found false"},
  };
  for (const Row& row : rows) {
    log_.clear();
    // The valid fr.json must not be used in place of the broken de.json: the result is no overlay
    // and exactly one log line, which names the bundle by its folder name.
    const std::string path = bundle({{"de.json", row.text}, {"fr.json", "{}"}});
    EXPECT_FALSE(load(path, "de-DE"));
    EXPECT_EQ(log_, Strings{"Weather.sorvenixplugin: l10n/de.json skipped: " + row.why});
  }
}

}  // namespace
}  // namespace sorvenix::host
