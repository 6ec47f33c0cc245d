/*
 * Drives a plug-in installer through its two steps: inspect turns an archive or a bundle folder
 * into a candidate, then install puts that candidate in place or discard drops it. The tests build
 * signed bundles in one temporary folder and install into another, where a fake host records the
 * calls it gets. Most check three things after a step: the error text, the host's calls in order,
 * and what is left in the plug-ins folder and its .incoming subfolder. Several change the source
 * folder between inspect and install, since the installer has to check again what it copies.
 */
#include "plugin-host/Packaging/PluginInstaller.hpp"

#include <gtest/gtest.h>

#include "PackagingFixtures.hpp"
#include "plugin-host/PluginSignature.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::FakeHost;
using testing::makeBundle;
using testing::manifestOf;
using testing::namesIn;
using testing::pluginError;
using Strings = std::vector<std::string>;

// The members depend on their declaration order: host is built from the path of plugins, and
// installer from host, so neither line may move above what it uses. Tests change host's fields
// later and expect the installer to see the new values.
class Installer : public ::testing::Test {
 protected:
  // An archive of a signed bundle for `manifest`.
  std::string archiveOf(const PluginManifest& manifest, const std::string& name = "p") {
    // The name decides both paths, bundle and archive, so a test that needs several archives
    // passes a different name for each.
    const std::string bundle = makeBundle(sources, name + ".sorvenixplugin", manifest);
    const std::string archive = sources / (name + ".sorplugin");
    PluginArchive::create(bundle, archive);
    return archive;
  }

  std::string incoming() const { return plugins / ".incoming"; }

  TemporaryFolder sources;
  TemporaryFolder plugins;
  FakeHost host{plugins.path()};
  PluginInstaller installer{host};
};

TEST_F(Installer, InspectsAnArchiveIntoAStagingFolder) {
  const InstallCandidate candidate = installer.inspect(archiveOf(manifestOf("org.sample.weather", "1.0.0")));
  EXPECT_EQ(candidate.manifest.id, "org.sample.weather");
  ASSERT_TRUE(candidate.staging.has_value());
  EXPECT_EQ(fs::path(*candidate.staging).parent_path(), fs::path(incoming()));
  EXPECT_EQ(fs::path(*candidate.staging).filename().string().size(), 36u);
  EXPECT_TRUE(candidate.signature.valid);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the bundle's
  // path begins with the staging folder's path.
  EXPECT_EQ(candidate.bundle.rfind(*candidate.staging, 0), 0u);
  installer.discard(candidate);
  // A second discard of the same candidate must do no harm, although its staging folder is gone by
  // then.
  installer.discard(candidate);
  EXPECT_EQ(namesIn(incoming()), Strings{});
}

// Every failed inspection of an archive leaves nothing in .incoming.
TEST_F(Installer, FailedInspectionsLeaveNothingBehind) {
  PluginManifest newer = manifestOf("org.sample.newer", "1.0.0");
  newer.minimumHost = "9.0";
  PluginManifest badId = manifestOf("not an id", "1.0.0");
  // The signature file is removed before packing, so the archive itself is well formed and the
  // missing signature is what gets it refused.
  const std::string unsignedBundle = makeBundle(sources, "u.sorvenixplugin", manifestOf("org.sample.u", "1.0.0"));
  fs::remove(unsignedBundle + "/bin/weather.sig");
  PluginArchive::create(unsignedBundle, sources / "u.sorplugin");
  testing::writeProgram(sources / "bad.sorplugin", "x");  // not a zip
  // An empty message means that any error will do; the text is compared just for the host version
  // case.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {archiveOf(newer, "newer"), "Invalid plugin: Weather 1.0.0 needs Sorvenix 9.0 or later (this is 1.2.0)"},
      {archiveOf(badId, "badid"), ""},
      {sources / "u.sorplugin", ""},
      {sources / "bad.sorplugin", ""},
  };
  for (const auto& [archive, message] : cases) {
    const std::string error = pluginError([&] { installer.inspect(archive); });
    EXPECT_NE(error, "no error") << archive;
    if (!message.empty()) {
      EXPECT_EQ(error, message);
    }
    // Checked inside the loop, so that a leftover is reported with the archive that caused it.
    EXPECT_EQ(namesIn(incoming()), Strings{}) << archive;
  }
  // The command line's host version fits every plug-in.
  host.version = "cli";
  // The same manifest that was refused above, with its minimum of 9.0, now has to pass; an error
  // thrown here would fail the test.
  installer.discard(installer.inspect(archiveOf(newer, "newer2")));
}

TEST_F(Installer, KeywordsOfOtherPluginsAreTaken) {
  installer.install(installer.inspect(archiveOf(manifestOf("org.sample.weather", "1.0.0", "wx"), "a")));
  // The host's entry replaces the manifest's keyword: from here on the installed plug-in holds
  // "sky", and its original "wx" is free again, which the last line of this test relies on.
  host.keywords["org.sample.weather"] = "sky";
  // The same plug-in may keep its keyword; another may not take it; nobody takes a reserved one.
  installer.discard(installer.inspect(archiveOf(manifestOf("org.sample.weather", "1.1.0", "sky"), "b")));
  EXPECT_NE(pluginError([&] { installer.inspect(archiveOf(manifestOf("org.sample.other", "1.0.0", "sky"), "c")); }),
            "no error");
  EXPECT_NE(pluginError([&] { installer.inspect(archiveOf(manifestOf("org.sample.other", "1.0.0", "ext"), "d")); }),
            "no error");
  installer.discard(installer.inspect(archiveOf(manifestOf("org.sample.other", "1.0.0", "wx"), "e")));
}

TEST_F(Installer, InstallsOverTheOldVersion) {
  const InstalledPlugin first =
      installer.install(installer.inspect(archiveOf(manifestOf("org.sample.weather", "1.0.0"), "a")));
  // The installed folder is named after the manifest's id, not after the archive, which was called
  // "a".
  EXPECT_EQ(first.bundle, plugins / "org.sample.weather.sorvenixplugin");
  host.calls.clear();
  const InstalledPlugin second =
      installer.install(installer.inspect(archiveOf(manifestOf("org.sample.weather", "2.0.0"), "b")));
  EXPECT_EQ(second.manifest.version, "2.0.0");
  // The order matters: the running old version is stopped before the reload, and the host is told
  // of the update after it. The calls of the first install were cleared above.
  EXPECT_EQ(host.calls, (Strings{"stop org.sample.weather", "reload", "updateInstalled org.sample.weather"}));
  EXPECT_EQ(namesIn(plugins.path()), (Strings{".incoming", "org.sample.weather.sorvenixplugin"}));
  EXPECT_EQ(namesIn(incoming()), Strings{}) << "the old version and the candidate are gone";
}

// The copy is what gets checked: a bundle changed after inspection fails,
// and the installed version stays as it was, still loadable.
TEST_F(Installer, AFailedCopyKeepsTheWorkingVersion) {
  installer.install(installer.inspect(archiveOf(manifestOf("org.sample.weather", "1.0.0"), "a")));
  const std::string installedProgram = plugins / "org.sample.weather.sorvenixplugin/bin/weather";
  const std::string before = TemporaryFolder::read(installedProgram);
  const std::string folder = makeBundle(sources, "b.sorvenixplugin", manifestOf("org.sample.weather", "2.0.0"));

  // Inspected while the folder is still intact, so the candidate is good and the failure has to
  // come from install.
  const InstallCandidate changedProgram = installer.inspect(folder);
  // The temporary stream closes at the end of this statement, so the added bytes are on disk
  // before install reads the file. They no longer match the signature made earlier.
  std::ofstream(folder + "/bin/weather", std::ios::app) << "tampered";
  host.calls.clear();
  EXPECT_EQ(pluginError([&] { installer.install(changedProgram); }),
            "Invalid plugin: the executable isn't signed, or was modified after signing");
  EXPECT_EQ(host.calls, Strings{"stop org.sample.weather"}) << "no reload after a failed install";

  // Signing the altered program again lets the next inspection pass, which leaves the manifest as
  // the one thing that differs in the second half.
  testing::sign(folder + "/bin/weather", "-");
  const InstallCandidate changedManifest = installer.inspect(folder);
  // Widens the access after the check: the user would otherwise get a plug-in that may read the
  // home folder, though the inspected manifest did not say so.
  PluginManifest wider = changedManifest.manifest;
  wider.access = PluginManifest::Access{.read = {"~"}};
  std::ofstream(folder + "/plugin.json") << *kit::encode(wider);
  EXPECT_EQ(pluginError([&] { installer.install(changedManifest); }),
            "Invalid plugin: the plugin changed after it was checked");

  // Compares the program's bytes with those read before both failed installs; the host must still
  // list 1.0.0 as well.
  EXPECT_EQ(TemporaryFolder::read(installedProgram), before);
  EXPECT_EQ(host.installed().at(0).manifest.version, "1.0.0");
  EXPECT_EQ(namesIn(incoming()), Strings{});
}

// The candidate carries the translated texts the user saw; the copy's
// manifest is translated alike before the two are compared, so a translated
// launch title is no change, while a changed launch command still is.
TEST_F(Installer, ATranslatedLaunchTitleIsNoChange) {
  // Set before inspect, because the candidate's texts are translated during inspection, as the
  // title check in the loop shows.
  host.hostLanguage = "de";
  PluginManifest manifest = manifestOf("org.sample.weather", "1.0.0");
  manifest.access = PluginManifest::Access{.launch = std::vector<PluginManifest::Launch>{{"radar", "Radar", "radar"}}};
  const struct {
    const char* name;
    std::string changedCommand;  // written after inspection; empty: none
    std::string expected;
  } cases[] = {
      {"unchanged", "", "no error"},
      {"another command", "/bin/rm", "Invalid plugin: the plugin changed after it was checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = makeBundle(sources, std::string(c.name) + ".sorvenixplugin", manifest);
    sources.write(std::string(c.name) + ".sorvenixplugin/l10n/de.json", R"({"launch":{"radar":"Regenradar"}})");
    const InstallCandidate candidate = installer.inspect(folder);
    EXPECT_EQ(candidate.manifest.access->launch->at(0).title, "Regenradar");
    if (!c.changedCommand.empty()) {
      // Starts from the untranslated manifest, which is what plugin.json holds on disk, so the
      // command is the one difference from the inspected file.
      PluginManifest changed = manifest;
      changed.access->launch->at(0).command = c.changedCommand;
      std::ofstream(folder + "/plugin.json") << *kit::encode(changed);
    }
    EXPECT_EQ(pluginError([&] { installer.install(candidate); }), c.expected);
  }
  // The first case installed "radar" and the second was refused, so the installed command must
  // still be the old one.
  EXPECT_EQ(host.installed().at(0).manifest.access->launch->at(0).command, "radar");
  EXPECT_EQ(host.logged, Strings{});
}

// A bundle folder is held to an archive's bound, a sparse file counted by
// its size (it takes no disk here): refused by inspect, and by install when
// the folder grew past it after inspect; nothing is copied.
TEST_F(Installer, AFolderPastAnArchivesBoundIsRefusedBeforeAnythingIsCopied) {
  const std::string folder = makeBundle(sources, "big.sorvenixplugin", manifestOf("org.sample.weather", "1.0.0"));
  const std::string sparse = folder + "/Resources/map.bin";
  fs::create_directories(fs::path(sparse).parent_path());
  // Creates an empty file first, since resize_file needs one that exists.
  std::ofstream(sparse).close();
  const std::string refusal = "Invalid plugin: the plugin folder holds more than 536870912 bytes";
  // 3 << 30 is 3221225472 bytes, well past the bound of 536870912. The cast keeps the shift from
  // overflowing a 32-bit int.
  fs::resize_file(sparse, std::uintmax_t{3} << 30);
  EXPECT_EQ(pluginError([&] { installer.inspect(folder); }), refusal);

  // 1 << 20 is 1048576 bytes, within the bound, so inspect accepts the folder before it grows
  // again.
  fs::resize_file(sparse, std::uintmax_t{1} << 20);
  const InstallCandidate candidate = installer.inspect(folder);
  fs::resize_file(sparse, std::uintmax_t{3} << 30);
  EXPECT_EQ(pluginError([&] { installer.install(candidate); }), refusal);
  EXPECT_EQ(namesIn(plugins.path()), Strings{".incoming"});
  EXPECT_EQ(namesIn(incoming()), Strings{});
}

TEST_F(Installer, CopiedBundleMayNotLinkOutside) {
  const std::string folder = makeBundle(sources, "b.sorvenixplugin", manifestOf("org.sample.weather", "1.0.0"));
  fs::create_symlink(sources.path(), folder + "/outside");
  // Inspecting the folder does not refuse the link; the refusal is expected from install, and the
  // plug-ins folder must then hold no trace of the bundle.
  const InstallCandidate candidate = installer.inspect(folder);
  EXPECT_EQ(pluginError([&] { installer.install(candidate); }),
            "Invalid plugin: the archive has a link pointing outside the plugin: outside \u2192 " + sources.path());
  EXPECT_EQ(namesIn(plugins.path()), Strings{".incoming"});
  EXPECT_EQ(namesIn(incoming()), Strings{});
}

// A version installed over another inherits its settings and secrets: only
// the developer who signed the installed one may replace it. One signed ad
// hoc binds nobody.
TEST_F(Installer, OnlyTheInstalledVersionsDeveloperReplacesIt) {
  const std::string keyA = testing::makeKey(sources, "a.pem");
  const std::string keyB = testing::makeKey(sources, "b.pem");
  // The expected message contains the team id belonging to key A. The key is made during the test,
  // so the id is read back from a small program signed with it.
  const std::string probe = sources / "probe";
  testing::writeProgram(probe, "x");
  testing::sign(probe, keyA);
  const std::string teamA = *inspectSignature(probe).teamId;
  const std::string notTheDeveloper =
      "Invalid plugin: the update isn't signed by the developer of the installed plugin (" + teamA + ")";
  const struct {
    const char* name;
    std::string installedBy, newBy, error;
  } cases[] = {
      {"same developer", keyA, keyA, "no error"},
      {"another developer", keyA, keyB, notTheDeveloper},
      {"no developer over one", keyA, "-", notTheDeveloper},
      {"a developer over none", "-", keyB, "no error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    // Both versions get a bundle name built from the case's name, so no case works on the folder
    // of another.
    installer.install(installer.inspect(
        makeBundle(sources, name + " 1.sorvenixplugin", manifestOf("org.sample.weather", "1.0.0"), c.installedBy)));
    const std::string newer =
        makeBundle(sources, name + " 2.sorvenixplugin", manifestOf("org.sample.weather", "2.0.0"), c.newBy);
    // Inspect and install run in one call, so the test accepts the refusal from either step.
    EXPECT_EQ(pluginError([&] { installer.install(installer.inspect(newer)); }), c.error);
    EXPECT_EQ(host.installed().at(0).manifest.version, c.error == "no error" ? "2.0.0" : "1.0.0");
    // Each case must start with nothing installed. Without this, the third case would leave a
    // version signed with key A, and the ad hoc install that opens the fourth would be refused.
    installer.uninstall("org.sample.weather");
  }
  // Another plug-in is no replacement.
  installer.install(
      installer.inspect(makeBundle(sources, "a.sorvenixplugin", manifestOf("org.sample.a", "1.0.0"), keyA)));
  // Key B passes here although org.sample.a was installed with key A: signers are compared for the
  // same id, not across plug-ins.
  installer.discard(
      installer.inspect(makeBundle(sources, "b.sorvenixplugin", manifestOf("org.sample.b", "1.0.0"), keyB)));
}

TEST_F(Installer, Uninstalls) {
  PluginManifest manifest = manifestOf("org.sample.weather", "1.0.0");
  // Two of the three settings are secrets, so removeSecrets below must name token and pin but not
  // units.
  manifest.settings = std::vector<PluginManifest::Setting>{
      {.key = "token", .type = "secret"}, {.key = "units", .type = "text"}, {.key = "pin", .type = "secret"}};
  manifest.provides = std::vector<PluginManifest::ProvidedKind>{{.kind = "forecast", .title = "Forecasts"}};
  installer.install(installer.inspect(archiveOf(manifest)));
  host.calls.clear();
  installer.uninstall("org.sample.weather");
  // The whole sequence is pinned: the program is stopped before its items, state and secrets are
  // removed, and the reload comes after the removals.
  EXPECT_EQ(host.calls,
            (Strings{"stop org.sample.weather", "itemsGone org.sample.weather", "forgetInState org.sample.weather",
                     "removeStoredItems org.sample.weather", "removeSecrets org.sample.weather token pin", "reload",
                     "itemsChanged org.sample.weather"}));
  EXPECT_EQ(namesIn(plugins.path()), Strings{".incoming"});

  host.calls.clear();
  installer.uninstall("org.sample.weather");
  EXPECT_EQ(host.calls, Strings{}) << "an unknown id is no error and changes nothing";

  PluginManifest builtIn = manifestOf("com.dravimo.sorvenix.notes", "1.0.0");
  builtIn.name = "Notes";
  // Built-in plug-ins are listed by the host and lie outside the plug-ins folder. Uninstalling one
  // must fail before any call reaches the host, so the list of calls stays empty.
  host.builtIns.push_back(InstalledPlugin{.manifest = builtIn,
                                          .bundle = "/usr/lib/sorvenix/notes",
                                          .builtIn = true,
                                          .builtInExecutable = "/usr/lib/sorvenix/notes/bin/notes"});
  EXPECT_EQ(pluginError([&] { installer.uninstall("com.dravimo.sorvenix.notes"); }),
            "Invalid plugin: Notes comes with Sorvenix: switch it off instead");
  EXPECT_EQ(host.calls, Strings{});
}

}  // namespace
}  // namespace sorvenix::host
