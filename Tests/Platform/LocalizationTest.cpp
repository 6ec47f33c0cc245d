/*
 * Checks the steps from the environment to a translated text: a locale name becomes a language
 * tag, the tag picks one of the available languages, and that language's JSON catalog supplies the
 * text, whose placeholders are then filled. When no catalog or entry is usable, the key itself
 * serves as the English text.
 */
#include <gtest/gtest.h>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Localization/PreferredLanguage.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::platform::localization {
namespace {

TEST(PreferredLanguage, FromTheLocaleOfMessages) {
  struct Case {
    LocaleVariables variables;
    std::string_view expected;
  };
  // The first variable that is neither null nor empty decides, so POSIX ahead of de_DE gives
  // English. The encoding and the @ modifier are dropped and the underscore becomes a hyphen:
  // sr_RS.UTF-8@latin gives sr-RS.
  const Case cases[] = {
      {{nullptr, nullptr, "de_DE.UTF-8"}, "de-DE"},
      {{"fr_CA.UTF-8", "de_DE.UTF-8", "it_IT"}, "fr-CA"},
      {{"", "pt_BR", "it_IT"}, "pt-BR"},
      {{nullptr, nullptr, "sr_RS.UTF-8@latin"}, "sr-RS"},
      {{nullptr, nullptr, "ja"}, "ja"},
      {{nullptr, nullptr, "C.UTF-8"}, "en"},
      {{"POSIX", "de_DE", nullptr}, "en"},
      {{nullptr, nullptr, nullptr}, "en"},
  };
  for (const Case& c : cases) EXPECT_EQ(preferredLanguageFrom(c.variables), c.expected) << c.expected;
}

TEST(PreferredLanguage, BestLanguageKeepsScriptsApartAndRegionsTogether) {
  const std::vector<std::string> available = {"de", "fr", "pt_BR", "zh-Hans", "zh-Hant", "en"};
  struct Case {
    std::string_view preferred;
    std::optional<std::string_view> expected;
  };
  // A region without its own entry falls back to the language, de-CH to de, but for Chinese it
  // selects the script: TW and HK lead to Hant, CN to Hans. The answer is an index into the list,
  // whose spelling may differ: pt-BR finds pt_BR.
  const Case cases[] = {
      {"de", "de"},           {"de-CH", "de"},      {"fr-CA", "fr"},      {"pt-BR", "pt_BR"},
      {"zh-Hant", "zh-Hant"}, {"zh-TW", "zh-Hant"}, {"zh-HK", "zh-Hant"}, {"zh-CN", "zh-Hans"},
      {"zh-Hans", "zh-Hans"}, {"en-GB", "en"},      {"ja", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto best = bestLanguage(available, c.preferred);
    if (c.expected) {
      ASSERT_TRUE(best) << c.preferred;
      EXPECT_EQ(available[*best], *c.expected) << c.preferred;
    } else {
      EXPECT_FALSE(best) << c.preferred << " chose " << available[best.value_or(0)];
    }
  }
  // The other script is no substitute, even as the only choice.
  EXPECT_FALSE(bestLanguage({"zh-Hans"}, "zh-Hant"));
  // With duplicates the first index wins.
  EXPECT_EQ(bestLanguage({"en", "de", "en"}, "en"), 0u);
}

TEST(Localized, PlaceholdersAreFilledOnceAndBracesKept) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // Filling is a single pass: {0} becomes a{1}, and the {1} inside that value stays as text. With
  // two values {2} has none and is kept, as are malformed placeholders such as { 0}.
  const Case cases[] = {
      {"id \"{0}\" isn't {1}", "id \"a{1}\" isn't b"},
      {"{1} before {0}", "b before a{1}"},
      {"{2} {x} {} { 0} {0", "{2} {x} {} { 0} {0"},
      {"{0}{0}", "a{1}a{1}"},
      {"no placeholder", "no placeholder"},
  };
  for (const Case& c : cases) EXPECT_EQ(fillPlaceholders(c.text, {"a{1}", "b"}), c.expected) << c.text;
}

TEST(Localized, CatalogOfTheBestLanguageElseEnglish) {
  // Here testing means sorvenix::testing, which name lookup finds before gtest's global namespace.
  testing::TemporaryFolder folder;
  folder.write("de.json", R"({"Keyword": "Stichwort", "protocol {0} isn't supported": "Protokoll {0} geht nicht",
                              "Network": "", "Yes": 1})");
  folder.write("fr.json", R"({"Keyword": "Mot-clé"})");
  folder.write("it.json", "not json");
  folder.write("README.md", "{}");

  const Localizer german = Localizer::fromFolder(folder.path(), "de-AT");
  EXPECT_EQ(german.language(), "de");
  EXPECT_EQ(german.text("Keyword"), "Stichwort");
  EXPECT_EQ(german.text("protocol {0} isn't supported", {"2"}), "Protokoll 2 geht nicht");
  EXPECT_EQ(german.text("Network"), "Network") << "an empty translation falls back";
  EXPECT_EQ(german.text("Yes"), "Yes") << "a value that is no text falls back";
  EXPECT_EQ(german.text("Actions"), "Actions");

  EXPECT_EQ(Localizer::fromFolder(folder.path(), "fr").text("Keyword"), "Mot-clé");
  // Three ways to end in English: no en.json for en-US, no catalog for ja, and one for it that
  // doesn't parse.
  for (const std::string_view english : {"en-US", "ja", "it"}) {
    const Localizer localizer = Localizer::fromFolder(folder.path(), english);
    EXPECT_EQ(localizer.language(), "en") << english;
    EXPECT_EQ(localizer.text("Keyword"), "Keyword") << english;
  }
  EXPECT_EQ(Localizer::fromFolder(folder / "missing", "de").text("Keyword"), "Keyword");
}

TEST(Localized, TheProgramWithoutCatalogsSpeaksEnglish) {
  EXPECT_EQ(localized("Copies of", "A comment"), "Copies of");
  EXPECT_EQ(localized("protocol {0} isn't supported", "A comment", {"2"}), "protocol 2 isn't supported");
}

}  // namespace
}  // namespace sorvenix::platform::localization
