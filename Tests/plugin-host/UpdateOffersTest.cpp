#include <gtest/gtest.h>

#include "PackagingFixtures.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::FakeHost;
using Strings = std::vector<std::string>;

// Documents by address; an address it does not know fails as a transfer.
class FakeFetcher : public PluginUpdateFetcher {
 public:
  std::string data(const std::string& url, std::int64_t limit) override {
    asked.push_back(url);
    const auto document = documents.find(url);
    if (document == documents.end()) throw TransferError("no route to " + url);
    if (static_cast<std::int64_t>(document->second.size()) > limit) throw PluginError::invalid("too much");
    return document->second;
  }
  void download(const std::string&, const std::string&, std::int64_t, const Progress&) override {
    throw TransferError("no downloads here");
  }
  std::map<std::string, std::string> documents;
  Strings asked;
};

std::string feedText(const std::string& id, const std::string& version, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","version":")" + version + R"(","url":"https://e.org/)" + id +
         R"(.sorplugin","sha256":"00")" + extra + "}";
}

std::string catalogEntry(const std::string& id, const std::string& version, const std::string& url = "") {
  return R"({"id":")" + id + R"(","name":")" + id + R"(","version":")" + version + R"(","url":")" +
         (url.empty() ? "https://e.org/" + id + ".sorplugin" : url) + R"(","sha256":"00"})";
}

class Offers : public ::testing::Test {
 protected:
  // An installed plug-in at `version` whose feed is at https://feeds/<id>.
  void install(const std::string& id, const std::string& version, const std::string& scheme = "https") {
    PluginManifest manifest = testing::manifestOf(id, version);
    manifest.updateURL = scheme + "://feeds/" + id;
    fs::create_directories(plugins / (id + ".sorvenixplugin"));
    std::ofstream(plugins / (id + ".sorvenixplugin/plugin.json")) << *kit::encode(manifest);
  }

  Strings offered() {
    Strings ids;
    for (const auto& [id, update] : updates.availableUpdates()) {
      ids.push_back(id + " " + update.feed.version + (update.fromCatalog ? " catalog" : ""));
    }
    return ids;
  }

  TemporaryFolder plugins;
  FakeHost host{plugins.path()};
  PluginInstaller installer{host};
  PluginUpdates updates{host, installer};
  FakeFetcher fetcher;
  int changes = 0;
  void SetUp() override {
    updates.setOnUpdatesChange([this] { ++changes; });
  }
};

// Versions compare part by part as numbers.
TEST_F(Offers, OnlyNewerReleasesAreOffered) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      {"1.2", "1.2.0", false}, {"1.2.9", "1.10", true}, {"2.0", "1.9", false}, {"1.0", "1.0.1", true}};
  Strings expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [installed, feed, offer] = cases[i];
    const std::string id = "org.v" + std::to_string(i);
    install(id, installed);
    fetcher.documents["https://feeds/" + id] = feedText(id, feed);
    if (offer) expected.push_back(id + " " + feed);
  }
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), expected);
  EXPECT_EQ(changes, 1);
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(changes, 1) << "nothing changed";
}

TEST_F(Offers, TheCatalogDecidesAlone) {
  install("org.a", "1.0");
  install("org.b", "1.0");
  install("org.c", "1.0", "http");
  fetcher.documents["https://feeds/org.a"] = feedText("org.a", "3.0");
  fetcher.documents["https://feeds/org.b"] = feedText("org.b", "2.0");
  fetcher.documents["http://feeds/org.c"] = feedText("org.c", "2.0");
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), (Strings{"org.a 3.0", "org.b 2.0"}));
  EXPECT_EQ(std::count(fetcher.asked.begin(), fetcher.asked.end(), "http://feeds/org.c"), 0);

  updates.setCatalogURL("https://catalog/");
  fetcher.documents["https://catalog/"] = R"({"plugins":[)" + catalogEntry("org.a", "1.0") + "," +
                                          catalogEntry("org.b", "4.0") + "," + catalogEntry("org.b", "9.0") + "," +
                                          catalogEntry("org.new", "1.0") + "," +
                                          catalogEntry("org.plain", "1.0", "http://e.org/p.sorplugin") + "]}";
  changes = 0;
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), (Strings{"org.b 4.0 catalog"})) << "a not newer in the catalog loses its feed's offer";
  EXPECT_EQ(changes, 1);
  Strings available;
  for (const PluginCatalog::Entry& entry : updates.availablePlugins()) available.push_back(entry.id);
  EXPECT_EQ(available, Strings{"org.new"}) << "installed ones and http downloads are left out";

  // A failed catalog read keeps and uses the stored catalog.
  fetcher.documents.erase("https://catalog/");
  changes = 0;
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), (Strings{"org.b 4.0 catalog"}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(host.logged.back(), "the plugin catalog couldn't be read: no route to https://catalog/");
}

TEST_F(Offers, AFailedFeedKeepsTheEarlierOffer) {
  install("org.a", "1.0");
  fetcher.documents["https://feeds/org.a"] = feedText("org.a", "2.0");
  updates.checkForUpdates(fetcher);
  const std::vector<std::pair<std::string, std::string>> failures = {
      {feedText("org.other", "3.0"),
       "update check of org.a failed: Invalid plugin: https://feeds/org.a is about org.other, not org.a"},
      {R"({"id":"org.a","version":"3.0","url":"http://e.org/a","sha256":"0"})",
       "update check of org.a failed: Invalid plugin: https://feeds/org.a: the download must be over https"},
      {R"({"id":"org.a"})",
       "update check of org.a failed: Invalid plugin: https://feeds/org.a: version: expected a string, found nothing"},
  };
  for (const auto& [document, line] : failures) {
    fetcher.documents["https://feeds/org.a"] = document;
    updates.checkForUpdates(fetcher);
    EXPECT_EQ(offered(), Strings{"org.a 2.0"}) << line;
    EXPECT_EQ(host.logged.back(), line);
  }
}

TEST_F(Offers, ReleasesMustFitTheHost) {
  install("org.a", "1.0");
  fetcher.documents["https://feeds/org.a"] = feedText("org.a", "2.0", R"(,"minimumHost":"9.0")");
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), Strings{});
  EXPECT_EQ(host.logged.back(), "org.a 2.0 doesn't fit Sorvenix 1.2.0 (needsNewer(\"9.0\")): not offered");
  host.version = "cli";
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), Strings{"org.a 2.0"});
}

TEST_F(Offers, InstallingOrUninstallingDropsTheOffer) {
  install("org.a", "1.0");
  install("org.b", "1.0");
  fetcher.documents["https://feeds/org.a"] = feedText("org.a", "2.0");
  fetcher.documents["https://feeds/org.b"] = feedText("org.b", "2.0");
  updates.checkForUpdates(fetcher);
  changes = 0;
  updates.updateInstalled("org.a");
  updates.updateInstalled("org.a");
  EXPECT_EQ(changes, 1);
  fs::remove_all(plugins / "org.b.sorvenixplugin");
  updates.checkForUpdates(fetcher);
  EXPECT_EQ(offered(), Strings{"org.a 2.0"});
}

}  // namespace
}  // namespace sorvenix::host
