/*
 * Runs plug-in downloads end to end against a local HTTPS server: a test signs and packs a bundle,
 * publishes it with a feed giving its address and digest, and has PluginUpdates fetch it. The
 * error text or the candidate returned is then compared with what the feed, the catalog's team and
 * the installed plug-in allow. A successful fetch leaves a staged folder that the test must
 * install or discard. The server and the keys are shared by the suite, while the plug-ins folder,
 * host and installer are new for each test.
 */
#include <gtest/gtest.h>

#include "HttpsServer.hpp"
#include "PackagingFixtures.hpp"
#include "Support/ScopedEnv.hpp"
#include "plugin-host/Packaging/PluginUpdates.hpp"
#include "plugin-host/PluginSignature.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::FakeHost;
using testing::manifestOf;
using testing::namesIn;
using testing::pluginError;
using Strings = std::vector<std::string>;

const std::string weather = "org.sample.weather";

// Members are built in the order they are declared: the host needs the plug-ins folder, the
// installer the host, and the updates both. Reordering them would hand a constructor an object not
// built yet.
class CheckedDownloads : public ::testing::Test {
 protected:
  // One server, its folder of archives and two signing keys for the suite;
  // each test publishes under names of its own.
  struct Shared {
    // Both folders come before the server and the keys that use them, so they exist in time and
    // are removed only after the server is destroyed.
    TemporaryFolder served;
    TemporaryFolder keys;
    testing::HttpsServer server{served.path()};
    std::string keyA = testing::makeKey(keys, "a.pem");
    std::string keyB = testing::makeKey(keys, "b.pem");
  };
  // Runs before the first fixture is constructed, which the fixture's references into shared
  // depend on.
  static void SetUpTestSuite() { shared = new Shared(); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  // An archive of `manifest` signed by `identity`, served by the test
  // server, and the feed that describes it.
  PluginUpdateFeed publish(const PluginManifest& manifest, const std::string& identity, const std::string& name) {
    const std::string bundle = testing::makeBundle(scratch, name + ".sorvenixplugin", manifest, identity);
    const std::string archive = served / (prefix + name + ".sorplugin");
    PluginArchive::create(bundle, archive);
    // The digest is taken from the archive as written, so the feed is right until a test alters
    // it. No size is passed; the case that needs one sets it.
    return PluginUpdateFeed::make(manifest.id, manifest.version, server.url("/file/" + prefix + name + ".sorplugin"),
                                  fileSHA256(archive));
  }

  // Installs `manifest` signed by `identity` as the local plug-in, in place
  // of any earlier one (which another developer's signature may not replace).
  void installLocally(const PluginManifest& manifest, const std::string& identity) {
    installer.uninstall(manifest.id);
    const std::string bundle = testing::makeBundle(scratch, "local.sorvenixplugin", manifest, identity);
    installer.install(installer.inspect(bundle));
  }

  // Signs a throwaway program with the key and reads the team back, so no test has to spell out a
  // team id. The key must give a signature with a team, since the optional is dereferenced.
  std::string teamOf(const std::string& key) {
    const std::string program = scratch / "team-probe";
    testing::writeProgram(program, "x");
    testing::sign(program, key);
    return *inspectSignature(program).teamId;
  }

  std::string incoming() const { return plugins / ".incoming"; }

  static inline Shared* shared = nullptr;
  const TemporaryFolder& served = shared->served;
  testing::HttpsServer& server = shared->server;
  TemporaryFolder scratch;
  // Archive names of this test, apart from the other tests' in the shared folder.
  const std::string prefix = fs::path(scratch.path()).filename().string() + "-";
  TemporaryFolder plugins;
  NetworkUpdateFetcher fetcher{server.caFile()};
  FakeHost host{plugins.path()};
  PluginInstaller installer{host};
  PluginUpdates updates{host, installer};
  const std::string& keyA = shared->keyA;
  const std::string& keyB = shared->keyB;
};

// Each check refuses and leaves nothing in .incoming.
TEST_F(CheckedDownloads, FeedChecks) {
  updates.setCatalogTeam(teamOf(keyA));
  const PluginUpdateFeed good = publish(manifestOf(weather, "1.2"), keyA, "good");
  PluginManifest later = manifestOf(weather, "1.2");
  later.minimumHost = "9.0";
  struct Case {
    const char* name;
    PluginUpdateFeed feed;
    std::string error;
  };
  // Several entries start as copies of good and are altered by index below, so the order of this
  // table and those indices must change together.
  std::vector<Case> cases = {
      {"upper-case digest", good, "no error"},
      {"digest with spaces", good,
       "Invalid plugin: the download isn't the file its update address describes (it was "
       "changed on the way, or published wrongly)"},
      {"another file's digest", good, ""},
      {"http", good, "Invalid plugin: org.sample.weather can't be downloaded"},
      {"another plug-in", publish(manifestOf("org.sample.other", "1.2"), keyA, "other"),
       "Invalid plugin: the download is org.sample.other, not org.sample.weather"},
      {"another version", publish(manifestOf(weather, "1.2.0"), keyA, "v120"),
       "Invalid plugin: the download is version 1.2.0, not 1.2"},
      {"too new for the host", publish(later, keyA, "later"),
       "Invalid plugin: Weather 1.2 needs Sorvenix 9.0 or later (this is 1.2.0)"},
      {"larger than its size", good, ""},
      {"missing", good, "Invalid plugin: 127.0.0.1 answered 404"},
  };
  // The case of a hexadecimal digest carries no meaning, so this one must be accepted. The cast to
  // unsigned char keeps std::toupper within the values it is defined for.
  for (char& c : cases[0].feed.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  cases[1].feed.sha256 = " " + good.sha256 + " ";
  cases[2].feed.sha256 = fileSHA256(served / (prefix + "other.sorplugin"));
  cases[2].error = cases[1].error;
  cases[3].feed.url = server.httpURL("/file/" + prefix + "good.sorplugin");
  // The feed now claims the expected id while the archive's manifest says org.sample.other;
  // address and digest still match, so only the manifest gives it away.
  cases[4].feed.id = weather;
  // 1.2 and 1.2.0 don't count as the same version here: the manifest must state what the feed
  // does.
  cases[5].feed.version = "1.2";
  cases[7].feed.size = 100;
  cases[7].error = "Invalid plugin: 127.0.0.1 answered with too much (" +
                   std::to_string(fs::file_size(served / (prefix + "good.sorplugin"))) + " bytes)";
  cases[8].feed.url = server.url("/file/gone.sorplugin");
  for (const Case& c : cases) {
    // The name W isn't the manifest's, Weather, and the first case still passes: the name isn't
    // held against the archive.
    PluginCatalog::Entry entry{.id = c.feed.id,
                               .name = "W",
                               .version = c.feed.version,
                               .url = c.feed.url,
                               .sha256 = c.feed.sha256,
                               .size = c.feed.size};
    std::optional<InstallCandidate> candidate;
    const std::string error = pluginError([&] { candidate = updates.fetchPlugin(entry, fetcher); });
    EXPECT_EQ(error, c.error) << c.name;
    // Only an accepted download gives a candidate. Its staging folder is looked at before the
    // discard, which has to remove it for the check below to hold.
    if (candidate) {
      EXPECT_EQ(namesIn(incoming()).size(), 1u) << "exactly the staging folder";
      EXPECT_EQ(namesIn(incoming()).at(0).size(), 36u);
      installer.discard(*candidate);
    }
    EXPECT_EQ(namesIn(incoming()), Strings{}) << c.name;
  }
}

// Who may sign a catalog download: exactly the catalog's team; with no
// team set, nobody.
TEST_F(CheckedDownloads, CatalogTeam) {
  const PluginUpdateFeed byA = publish(manifestOf(weather, "1.2"), keyA, "a");
  const PluginUpdateFeed adhoc = publish(manifestOf(weather, "1.2"), "-", "adhoc");
  const std::string makers = "Invalid plugin: the download isn't signed by the makers of Sorvenix";
  // Address and digest are right in each case, so the signature alone decides. The first case
  // shows that having no team refuses a properly signed download instead of letting any signer
  // through.
  const std::vector<std::tuple<std::optional<std::string>, PluginUpdateFeed, std::string>> cases = {
      {std::nullopt, byA, makers},
      {teamOf(keyA), byA, "no error"},
      {teamOf(keyB), byA, makers},
      {teamOf(keyA), adhoc, makers},
  };
  for (const auto& [team, feed, expected] : cases) {
    updates.setCatalogTeam(team);
    PluginCatalog::Entry entry{
        .id = feed.id, .name = "W", .version = feed.version, .url = feed.url, .sha256 = feed.sha256};
    std::optional<InstallCandidate> candidate;
    EXPECT_EQ(pluginError([&] { candidate = updates.fetchPlugin(entry, fetcher); }), expected) << team.value_or("none");
    if (candidate) installer.discard(*candidate);
    EXPECT_EQ(namesIn(incoming()), Strings{});
  }
}

// Who may sign an update: the installed plug-in's developer, and, for an
// update from the catalog, the catalog's team too. A plug-in signed ad hoc
// has no developer to hold an update to and is not updated over the network.
TEST_F(CheckedDownloads, UpdateTeams) {
  const std::string teamA = teamOf(keyA);
  const PluginUpdateFeed byA = publish(manifestOf(weather, "2.0"), keyA, "a");
  const PluginUpdateFeed byB = publish(manifestOf(weather, "2.0"), keyB, "b");
  const PluginUpdateFeed adhoc = publish(manifestOf(weather, "2.0"), "-", "adhoc");
  const std::string notTheDeveloper =
      "Invalid plugin: the update isn't signed by the developer of the installed plugin (" + teamA + ")";
  const std::string makers = "Invalid plugin: the download isn't signed by the makers of Sorvenix";
  struct Case {
    std::string installedBy;
    PluginUpdateFeed feed;
    bool fromCatalog;
    std::optional<std::string> catalogTeam;
    std::string error;
  };
  // From the catalog both teams must match: with key B as the catalog's team, byA fails on the
  // makers, and byB on the developer although the catalog's team signed it. Over an ad hoc
  // install, even a developer's signature on the update doesn't help.
  const Case cases[] = {
      {keyA, byA, false, std::nullopt, "no error"},
      {keyA, byB, false, std::nullopt, notTheDeveloper},
      {keyA, adhoc, false, std::nullopt, notTheDeveloper},
      {"-", byA, false, std::nullopt,
       "Invalid plugin: org.sample.weather has no developer signature, so it can't be updated over the network"},
      {"-", adhoc, false, std::nullopt,
       "Invalid plugin: org.sample.weather has no developer signature, so it can't be updated over the network"},
      {keyA, byA, true, teamA, "no error"},
      {keyA, byA, true, std::nullopt, makers},
      {keyA, byA, true, teamOf(keyB), makers},
      {keyA, byB, true, teamOf(keyB), notTheDeveloper},
  };
  for (const Case& c : cases) {
    // Installed anew for each case, because the signer differs and an accepted case ends with the
    // plug-in uninstalled.
    installLocally(manifestOf(weather, "1.0"), c.installedBy);
    updates.setCatalogTeam(c.catalogTeam);
    std::optional<InstallCandidate> candidate;
    const PluginUpdate update{weather, "1.0", c.feed, c.fromCatalog};
    EXPECT_EQ(pluginError([&] { candidate = updates.fetchUpdate(update, fetcher); }), c.error)
        << c.feed.url << " installed by " << c.installedBy << " catalog " << c.fromCatalog;
    if (candidate) {
      EXPECT_EQ(installer.install(*candidate).manifest.version, "2.0");
      installer.uninstall(weather);
    }
    EXPECT_EQ(namesIn(incoming()), Strings{});
  }
}

// A correctly signed update is refused when its plug-in isn't installed, and in the same words
// when the plug-in exists only as one built into the host.
TEST_F(CheckedDownloads, OnlyInstalledPluginsAreUpdated) {
  const PluginUpdateFeed byA = publish(manifestOf(weather, "2.0"), keyA, "a");
  EXPECT_EQ(pluginError([&] {
              updates.fetchUpdate({weather, "1.0", byA, false}, fetcher);
            }),
            "Invalid plugin: org.sample.weather can't be updated");
  host.builtIns.push_back(InstalledPlugin{.manifest = manifestOf(weather, "1.0"),
                                          .bundle = "/usr/lib/x",
                                          .builtIn = true,
                                          .builtInExecutable = "/usr/lib/x/bin/weather"});
  EXPECT_EQ(pluginError([&] {
              updates.fetchUpdate({weather, "1.0", byA, false}, fetcher);
            }),
            "Invalid plugin: org.sample.weather can't be updated");
}

// Consent is needed for a plug-in not installed yet and for one that wants more access than the
// installed copy, but not for the same access again.
TEST_F(CheckedDownloads, ConsentForNewPluginsAndWiderAccess) {
  // With no team set, fetchPlugin would refuse these downloads and there would be no candidate to
  // ask about.
  updates.setCatalogTeam(teamOf(keyA));
  PluginManifest networked = manifestOf(weather, "2.0");
  networked.access = PluginManifest::Access{.network = true};
  // Both feeds carry the same id and version, so network access is the only difference between
  // their manifests.
  const PluginUpdateFeed same = publish(manifestOf(weather, "2.0"), keyA, "same");
  const PluginUpdateFeed wider = publish(networked, keyA, "wider");
  const auto candidateOf = [&](const PluginUpdateFeed& feed) {
    return updates.fetchPlugin(
        {.id = feed.id, .name = "W", .version = feed.version, .url = feed.url, .sha256 = feed.sha256}, fetcher);
  };
  InstallCandidate first = candidateOf(same);
  EXPECT_TRUE(updates.needsConsent(first));
  // Only this candidate is installed; the later two are compared with it and discarded.
  installer.install(first);
  InstallCandidate again = candidateOf(same);
  EXPECT_FALSE(updates.needsConsent(again));
  installer.discard(again);
  InstallCandidate more = candidateOf(wider);
  EXPECT_TRUE(updates.needsConsent(more));
  installer.discard(more);
}

}  // namespace
}  // namespace sorvenix::host
