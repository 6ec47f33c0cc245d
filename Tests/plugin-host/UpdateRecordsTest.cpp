#include "plugin-host/Packaging/UpdateRecords.hpp"

#include <gtest/gtest.h>

#include "plugin-host/Packaging/AccessConsent.hpp"

namespace sorvenix::host {
namespace {

using Strings = std::vector<std::string>;

template <class T>
bool decodes(std::string_view text) {
  try {
    kit::decodeText<T>(text);
    return true;
  } catch (const kit::RPCError&) {
    return false;
  }
}

TEST(UpdateRecords, FeedWithTheRequiredFieldsOnly) {
  const std::string text = R"({"id":"org.x","version":"1.2","url":"https://e.org/x.sorplugin","sha256":"AB"})";
  const PluginUpdateFeed feed = kit::decodeText<PluginUpdateFeed>(text);
  EXPECT_EQ(feed, PluginUpdateFeed::make("org.x", "1.2", "https://e.org/x.sorplugin", "AB"));
  EXPECT_EQ(*kit::encode(feed), text);
  const PluginUpdateFeed full = kit::decodeText<PluginUpdateFeed>(
      R"({"id":"a","version":"1","url":"u","sha256":"s","minimumHost":"1.0","maximumHost":"2","notes":"n","size":5,"extra":[]})");
  EXPECT_EQ(full.maximumHost, "2");
  EXPECT_EQ(full.size, 5);
}

TEST(UpdateRecords, StrictDecoding) {
  const std::vector<std::pair<std::string, bool>> feeds = {
      {R"({"id":"a","version":"1","url":"u","sha256":"s","size":"5"})", false},
      {R"({"id":"a","version":"1","url":"u","sha256":null})", false},
      {R"({"id":"a","version":"1","url":"u"})", false},
      {R"({"id":"a","version":1,"url":"u","sha256":"s"})", false},
      {R"({"id":"a","version":"1","url":"u","sha256":"s","notes":null,"size":null})", true},
      {R"([])", false},
  };
  for (const auto& [text, ok] : feeds) EXPECT_EQ(decodes<PluginUpdateFeed>(text), ok) << text;
  const std::string good = R"({"id":"a","name":"A","version":"1","url":"u","sha256":"s"})";
  const std::vector<std::pair<std::string, bool>> catalogs = {
      {R"({"plugins":[]})", true},
      {R"({})", false},
      {R"({"plugins":[)" + good + "]}", true},
      {R"({"plugins":[)" + good + R"(,{"id":"b","version":"1","url":"u","sha256":"s"}]})", false},
      {R"({"plugins":[)" + good.substr(0, good.size() - 1) + R"(,"l10n":{"de":{"name":3}}}]})", false},
  };
  for (const auto& [text, ok] : catalogs) EXPECT_EQ(decodes<PluginCatalog>(text), ok) << text;
}

TEST(UpdateRecords, EntryAsFeedKeepsEveryDownloadField) {
  const auto entry = kit::decodeText<PluginCatalog::Entry>(
      R"({"id":"a","name":"A","version":"1","url":"u","sha256":"s","size":9,"maximumHost":"2","minimumHost":"1","notes":"n","symbol":"x"})");
  EXPECT_EQ(entry.feed(), (PluginUpdateFeed{"a", "1", "u", "s", "1", "2", "n", 9}));
}

TEST(UpdateRecords, TranslatedEntries) {
  PluginCatalog::Entry entry{.id = "a", .name = "Weather", .summary = "Forecasts"};
  entry.l10n = std::map<std::string, PluginCatalog::Text>{{"de", {.name = "Wetter"}},
                                                          {"fr", {.name = "", .summary = "Prévisions"}}};
  struct Case {
    std::string language;
    std::string name;
    std::string summary;
  };
  const Case cases[] = {
      {"de", "Wetter", "Forecasts"},  {"de-AT", "Wetter", "Forecasts"}, {"en", "Weather", "Forecasts"},
      {"ja", "Weather", "Forecasts"}, {"fr", "Weather", "Prévisions"},
  };
  for (const Case& c : cases) {
    const PluginCatalog::Entry translated = entry.translated(c.language);
    EXPECT_EQ(translated.name, c.name) << c.language;
    EXPECT_EQ(translated.summary, c.summary) << c.language;
    EXPECT_EQ(translated.l10n, entry.l10n);
  }
  PluginCatalog::Entry empty = entry;
  empty.l10n = std::map<std::string, PluginCatalog::Text>{};
  EXPECT_EQ(empty.translated("de"), empty);
}

TEST(AccessConsent, AsksMore) {
  using Access = PluginManifest::Access;
  using Launch = PluginManifest::Launch;
  const Launch tool{.id = "t", .title = "Tool", .command = "/usr/bin/tool", .args = Strings{"-v"}};
  const Access old{
      .read = {"~/Documents", "~/Notes"}, .text = true, .launch = std::vector<Launch>{tool}, .items = Strings{"note"}};
  struct Case {
    const char* name;
    std::function<void(Access&)> change;
    bool asks;
  };
  const Case cases[] = {
      {"the same", [](Access&) {}, false},
      {"reordered and repeated",
       [](Access& a) {
         a.read = {"~/Notes", "~/Documents", "~/Notes"};
       },
       false},
      {"narrower",
       [](Access& a) {
         a.read = {"~/Notes"};
         a.text = false;
         a.launch.reset();
         a.items.reset();
       },
       false},
      {"adds network", [](Access& a) { a.network = true; }, true},
      {"network false", [](Access& a) { a.network = false; }, false},
      {"adds a read root", [](Access& a) { a.read.push_back("~"); }, true},
      {"adds an items kind", [](Access& a) { a.items->push_back("*"); }, true},
      {"adds personal data", [](Access& a) { a.personal = Strings{"contacts"}; }, true},
      {"adds an application", [](Access& a) { a.automate = Strings{"org.gnome.Nautilus"}; }, true},
      {"adds a copied file", [](Access& a) { a.files = Strings{"~/.bashrc"}; }, true},
      {"changes a launch argument", [](Access& a) { a.launch->at(0).args = Strings{"-x"}; }, true},
      {"changes a launch title", [](Access& a) { a.launch->at(0).title = "Tool!"; }, true},
      {"adds a requirement", [](Access& a) { a.launch->at(0).requiredProgram = "tool"; }, true},
  };
  for (const Case& c : cases) {
    Access changed = old;
    c.change(changed);
    EXPECT_EQ(asksMore(changed, old), c.asks) << c.name;
  }
  EXPECT_FALSE(asksMore(Access{.text = false}, std::nullopt));
  EXPECT_TRUE(asksMore(Access{.read = {"~"}}, std::nullopt));
  EXPECT_FALSE(asksMore(Access{}, std::nullopt));
}

TEST(AccessConsent, NewPluginsAlwaysNeedConsent) {
  PluginManifest manifest;
  EXPECT_TRUE(needsConsent(manifest, std::nullopt));
  EXPECT_FALSE(needsConsent(manifest, manifest));
  PluginManifest network = manifest;
  network.access = PluginManifest::Access{.network = true};
  EXPECT_TRUE(needsConsent(network, manifest));
  EXPECT_FALSE(needsConsent(manifest, network));
}

}  // namespace
}  // namespace sorvenix::host
