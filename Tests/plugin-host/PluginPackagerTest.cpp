/*
 * Tests how a plug-in project becomes a signed bundle and an archive, from single functions up to
 * an installed plug-in. The first tests compute names, entitlements and property lists from plain
 * values; the later ones run real tools on temporary folders. The Packing fixture supplies a
 * prebuilt program, so its tests need no build, while PluginPackagerEndToEnd scaffolds a project
 * and lets the packager build it. Both fixtures point XDG_RUNTIME_DIR at a folder of their own
 * before they pack. Many failures are compared as whole message texts, so rewording an error in
 * the packager breaks tests here.
 */
#include "plugin-host/Packaging/PluginPackager.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "PackagingFixtures.hpp"
#include "Platform/Security/Signatures/PropertyList.hpp"
#include "Support/ScopedEnv.hpp"
#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "plugin-kit/Json.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using sorvenix::testing::TemporaryFolder;
using testing::namesIn;
using testing::pluginError;
using E = PluginPackager::Entitlement;
using Strings = std::vector<std::string>;

// Letters are lowercased beyond ASCII too, digits stay, and a run of other characters becomes one
// hyphen. Hyphens at either end are dropped, so "My Weather!" gives "my-weather". When nothing is
// left, as with "---" or "", the name falls back to "plugin".
TEST(PluginPackager, ExecutableNames) {
  // In "x\xff y" the byte 0xFF, which is never valid in UTF-8, counts as a separator and merges
  // with the space into one hyphen.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"My Weather!", "my-weather"},
      {"Ünïcode Plug-in", "ünïcode-plug-in"},
      {"---", "plugin"},
      {"42", "42"},
      {"", "plugin"},
      {"  Tab\tand  space ", "tab-and-space"},
      {"日本語 ノート", "日本語-ノート"},
      {"Ελληνικά", "ελληνικά"},
      {"a/b\\c..d", "a-b-c-d"},
      {"x\xff y", "x-y"},
      {"Ⅻ clock", "ⅻ-clock"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(PluginPackager::executableName(name), expected) << name;
}

// The sandbox entitlement is expected in every case, with or without access. Read folders and text
// add nothing to it, and an empty automate list gives the same result as no list.
TEST(PluginPackager, Entitlements) {
  using A = PluginManifest::Access;
  const std::string sandbox = "com.apple.security.app-sandbox";
  struct Case {
    const char* name;
    std::optional<A> access;
    PluginPackager::Entitlements expected;
  };
  // The names in a manifest aren't always those of the entitlements: "contacts" becomes
  // "addressbook". The application list keeps the manifest's order, org.b before org.a.
  const Case cases[] = {
      {"no access", std::nullopt, {{sandbox, E::on()}}},
      {"reading only", A{.read = {"~"}, .text = true, .network = false}, {{sandbox, E::on()}}},
      {"network", A{.network = true}, {{sandbox, E::on()}, {"com.apple.security.network.client", E::on()}}},
      {"personal data",
       A{.personal = Strings{"contacts", "calendars"}},
       {{sandbox, E::on()},
        {"com.apple.security.personal-information.calendars", E::on()},
        {"com.apple.security.personal-information.addressbook", E::on()}}},
      {"applications in order",
       A{.automate = Strings{"org.b", "org.a"}},
       {{sandbox, E::on()},
        {"com.apple.security.automation.apple-events", E::on()},
        {"com.apple.security.temporary-exception.apple-events", E::appList({"org.b", "org.a"})}}},
      {"no applications", A{.automate = Strings{}}, {{sandbox, E::on()}}},
  };
  for (const Case& c : cases) {
    // Starts from a valid manifest and replaces only its access, so a difference in the result
    // comes from that field alone.
    PluginManifest manifest = testing::validManifest();
    manifest.access = c.access;
    EXPECT_EQ(PluginPackager::entitlements(manifest), c.expected) << c.name;
  }
  std::string error;
  // Index 4 is the "applications in order" case, which has both true values and a list to write. A
  // case inserted above it shifts the index, and the JSON expected below would no longer match.
  const auto plist = platform::security::propertyListDictionary(PluginPackager::entitlementsPlist(cases[4].expected),
                                                                platform::security::UnsupportedValues::reject, error);
  ASSERT_TRUE(plist) << error;
  // Parsed values are compared, not text, so the plist's layout is free, but the order inside the
  // array still counts.
  EXPECT_EQ(boost::json::value(*plist),
            *kit::parseJSON(R"({"com.apple.security.app-sandbox":true,"com.apple.security.automation.apple-events":true,
                                   "com.apple.security.temporary-exception.apple-events":["org.b","org.a"]})"));
}

TEST(PluginPackager, InfoPlist) {
  std::string error;
  // The name holds characters that are markup in XML. It reads back unchanged only if infoPlist
  // escapes them.
  const auto plist = platform::security::propertyListDictionary(PluginPackager::infoPlist("org.x", "X & <Y>"),
                                                                platform::security::UnsupportedValues::reject, error);
  ASSERT_TRUE(plist) << error;
  EXPECT_EQ(boost::json::value(*plist), *kit::parseJSON(R"({"CFBundleIdentifier":"org.x","CFBundleName":"X & <Y>"})"));
}

TEST(PluginPackager, RunsToolsInTheirFolder) {
  TemporaryFolder temp;
  // The path is made canonical because pwd prints the folder with symbolic links resolved. The
  // newline at the end shows that the output is returned untrimmed.
  EXPECT_EQ(PluginPackager::run("/bin/pwd", {}, temp.path()), fs::canonical(temp.path()).string() + "\n");
  // The message names the tool without its folder, then its first argument only, so the script
  // itself doesn't appear. Standard output and standard error both follow.
  EXPECT_EQ(pluginError([&] {
              PluginPackager::run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, temp.path());
            }),
            "Invalid plugin: sh -c failed:\nout\nerr\n");
  // Without arguments the place of the first one stays empty, hence the two spaces before
  // "failed".
  EXPECT_EQ(pluginError([&] { PluginPackager::run("/bin/false", {}, temp.path()); }),
            "Invalid plugin: false  failed:\n");
  // A tool that can't be started at all throws std::system_error, unlike one that runs and exits
  // with a failure.
  EXPECT_THROW(PluginPackager::run(temp / "missing-tool", {}, temp.path()), std::system_error);
}

TEST(PluginPackager, Scaffolds) {
  TemporaryFolder temp;
  // The parent folder "new" doesn't exist yet, so scaffold has to create it as well.
  const std::string project = temp / "new/weather";
  // The SDK path holds quotes and a dollar sign, which have a meaning inside a quoted CMake
  // argument. The check of CMakeLists.txt below expects each of them behind a backslash.
  PluginPackager::scaffold(project, "My Weather", "org.sample.weather", "wx", "/opt/sdk \"quoted\" $HOME");
  EXPECT_EQ(namesIn(project), (Strings{".gitignore", "CMakeLists.txt", "Info.plist", "plugin.json", "src"}));
  EXPECT_EQ(TemporaryFolder::read(project + "/.gitignore"), ".build/\n*.sorvenixplugin/\n");
  const std::string json = TemporaryFolder::read(project + "/plugin.json");
  // The written file has to parse back to the very manifest that newManifest returns for the same
  // arguments.
  EXPECT_EQ(PluginManifest::parse(json), PluginPackager::newManifest("My Weather", "org.sample.weather", "wx"));
  EXPECT_NE(json.find("\"executable\" : \"bin/my-weather\""), std::string::npos) << json;
  EXPECT_LT(json.find("\"access\""), json.find("\"executable\"")) << "keys sorted";
  EXPECT_NE(TemporaryFolder::read(project + "/CMakeLists.txt").find(R"("/opt/sdk \"quoted\" \$HOME")"),
            std::string::npos);
  EXPECT_NE(TemporaryFolder::read(project + "/src/main.cpp").find("answers \"wx:<text>\""), std::string::npos);

  // The temporary stream closes at the end of the statement, so the text is on disk before
  // scaffold runs again. A second scaffold that wrote anything to this file would be caught by the
  // read below.
  std::ofstream(project + "/src/main.cpp") << "mine";
  EXPECT_EQ(pluginError([&] { PluginPackager::scaffold(project, "Other", "org.sample.other", "ot", "/sdk"); }),
            "Invalid plugin: " + project + " already has a plugin");
  EXPECT_EQ(TemporaryFolder::read(project + "/src/main.cpp"), "mine");

  // The accepted modifier above is "wx"; a capital or a hyphen in it is enough for a refusal. Only
  // the fact of an error is checked here, not its wording.
  for (const std::string modifier : {"ext", "folder", "Wx", "w-x"}) {
    EXPECT_NE(pluginError([&] { PluginPackager::scaffold(temp / "bad", "Bad", "org.sample.bad", modifier, "/sdk"); }),
              "no error");
    // The modifier has to be checked before anything is created, or a refusal would leave a
    // half-made project behind.
    EXPECT_FALSE(fs::exists(temp / "bad")) << modifier;
  }
}

// Gives each test a project with a plugin.json and a program that pack() takes as it is. Members
// are destroyed in reverse order, so env goes before the runtime folder that its variable names.
class Packing : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("XDG_RUNTIME_DIR", runtime.path());
    manifest = testing::manifestOf("org.sample.weather", "1.0.0");
    std::ofstream(project / "plugin.json") << *kit::encode(manifest);
    program = project / "prebuilt";
    testing::writeProgram(program, manifest.id);
  }

  // Reads the program member at the time of the call, so a test can assign another path first. The
  // default identity "-" signs ad hoc.
  std::string pack(const std::optional<std::string>& output, const std::string& identity = "-") {
    return PluginPackager::pack(project.path(), program, output, identity,
                                [this](const std::string& line) { logged.push_back(line); });
  }

  TemporaryFolder project;
  TemporaryFolder runtime;
  sorvenix::testing::ScopedEnv env;
  PluginManifest manifest;
  std::string program;
  Strings logged;
};

TEST_F(Packing, LaysOutSignsAndVerifies) {
  const std::string bundle = pack(std::nullopt);
  // Without an output path the bundle goes to the project's .build folder, named after the
  // plug-in's id.
  EXPECT_EQ(bundle, project / ".build/org.sample.weather.sorvenixplugin");
  EXPECT_EQ(namesIn(bundle), (Strings{"bin", "plugin.json"}));
  // The program was called "prebuilt" in the project; in the bundle it has the name "weather",
  // with its signature in a file beside it.
  EXPECT_EQ(namesIn(bundle + "/bin"), (Strings{"weather", "weather.sig"}));
  EXPECT_EQ(logged, Strings{"packed " + bundle + " (signed ad hoc)"});
  EXPECT_EQ(namesIn(runtime / "sorvenix"), Strings{}) << "the entitlements file is gone";

  // Packs again over the first bundle, now with the optional folders. l10n lands at the top of the
  // bundle, Resources under bin beside the program.
  project.write("l10n/de.json", "{}");
  project.write("Resources/icon.png", "png");
  const std::string key = testing::makeKey(project, "key.pem");
  // Cleared so that the comparison below sees the line of the second pack alone.
  logged.clear();
  pack(std::nullopt, key);
  EXPECT_EQ(namesIn(bundle), (Strings{"bin", "l10n", "plugin.json"}));
  EXPECT_EQ(namesIn(bundle + "/bin"), (Strings{"Resources", "weather", "weather.sig"}));
  EXPECT_EQ(logged, Strings{"packed " + bundle + " (signed " + key + ")"});
  EXPECT_TRUE(inspectSignature(bundle + "/bin/weather").teamId.has_value());
  // A key's signature seals the translation and the resources with the program.
  EXPECT_FALSE(inspectSignature(bundle + "/bin/weather").executableOnly);
  // Changes a resource inside the finished bundle and leaves the program untouched; the signature
  // must still stop being valid.
  project.write(".build/org.sample.weather.sorvenixplugin/bin/Resources/icon.png", "another png");
  EXPECT_FALSE(inspectSignature(bundle + "/bin/weather").valid);
}

TEST_F(Packing, RefusesAProgramWithoutItsInfoPlist) {
  // A working system program that doesn't carry the Info.plist section, so the refusal is about
  // the section and not about a broken file.
  fs::copy_file("/bin/true", project / "plain");
  program = project / "plain";
  EXPECT_EQ(pluginError([&] { pack(std::nullopt); }),
            "Invalid plugin: the executable has no embedded Info.plist. Embed it with objcopy --add-section "
            ".sorvenix_info=<Info.plist> (its CFBundleIdentifier: org.sample.weather)");
  program = project / "missing";
  EXPECT_EQ(pluginError([&] { pack(std::nullopt); }), "Invalid plugin: no executable at " + program);
}

// Only a plug-in bundle (or an empty folder) at the output path is replaced.
TEST_F(Packing, NeverRemovesWhatIsNoBundle) {
  const std::string file = project.write("out/file", "precious");
  const std::string folder = project.write("out/folder/notes.txt", "precious");
  const std::string link = project.link("out/link", project / "out/folder");
  // Three things that are no bundle: a plain file, a folder with other content, and a link to that
  // folder.
  for (const std::string& output : {file, project / "out/folder", link}) {
    EXPECT_EQ(pluginError([&] { pack(output); }),
              "Invalid plugin: " + output + " is in the way: it isn't a plugin bundle");
  }
  // Reading both files back shows that nothing was deleted before the refusal, not even through
  // the link.
  EXPECT_EQ(TemporaryFolder::read(file), "precious");
  EXPECT_EQ(TemporaryFolder::read(folder), "precious");
  // This folder does count as a bundle. The file "stale" is gone afterwards, so the old bundle is
  // replaced as a whole, not written over.
  const std::string old = project.write("out/old.sorvenixplugin/plugin.json", "{}");
  project.write("out/old.sorvenixplugin/stale", "x");
  pack(project / "out/old.sorvenixplugin");
  EXPECT_EQ(namesIn(project / "out/old.sorvenixplugin"), (Strings{"bin", "plugin.json"}));
}

TEST_F(Packing, ArchivesBesideTheBundle) {
  const std::string bundle = pack(std::nullopt);
  // An older file already has the archive's name. Extracting the archive below works only if its
  // content was replaced.
  project.write(".build/org.sample.weather.sorplugin", "older");
  EXPECT_EQ(PluginPackager::archive(bundle, std::nullopt), project / ".build/org.sample.weather.sorplugin");
  TemporaryFolder dest;
  const std::string unpacked = PluginArchive::extract(project / ".build/org.sample.weather.sorplugin", dest.path());
  EXPECT_EQ(namesIn(unpacked), (Strings{"bin", "plugin.json"}));
}

// New projects in a temporary folder, built against the kit's SDK.
class PluginPackagerEndToEnd : public ::testing::Test {
 protected:
  PluginPackagerEndToEnd() { env_.set("XDG_RUNTIME_DIR", runtime_.path()); }

  // The project `plugin new` makes in temp/folder.
  std::string scaffolded(const std::string& folder, const std::string& name, const std::string& id,
                         const std::string& modifier) {
    const std::string project = temp / folder;
    PluginPackager::scaffold(project, name, id, modifier, SORVENIX_SDK_DIR);
    return project;
  }

  TemporaryFolder temp;

 private:
  TemporaryFolder runtime_;
  sorvenix::testing::ScopedEnv env_;
};

// The whole way: a new project built against the kit, packed ad hoc and
// with a key, archived, inspected and installed.
TEST_F(PluginPackagerEndToEnd, ScaffoldPackInstall) {
  const std::string project = scaffolded("weather", "Weather", "org.sample.weather", "wx");
  Strings logged;
  const auto log = [&](const std::string& line) { logged.push_back(line); };
  const std::string bundle = PluginPackager::pack(project, std::nullopt, std::nullopt, "-", log);
  EXPECT_EQ(logged.front(), "building weather\u2026");
  // Looks into the built program for the section that pack() insists on, which shows that the
  // scaffolded build embeds it by itself.
  const auto section =
      sorvenix::testing::runShellCommand("readelf -p .sorvenix_info " + testing::shellQuoted(bundle + "/bin/weather"));
  EXPECT_NE(section.output.find("<string>org.sample.weather</string>"), std::string::npos) << section.output;

  TemporaryFolder plugins;
  testing::FakeHost host{plugins.path()};
  PluginInstaller installer{host};
  EXPECT_TRUE(installer.install(installer.inspect(bundle)).manifest.id == "org.sample.weather");

  const std::string key = testing::makeKey(temp, "key.pem");
  // Passes the program left by the first pack, so nothing is built a second time; only the
  // signature and the output path differ.
  const std::string signedBundle =
      PluginPackager::pack(project, project + "/.build/release/weather", temp / "signed.sorvenixplugin", key, log);
  const std::string archive = PluginPackager::archive(signedBundle, std::nullopt);
  EXPECT_EQ(archive, temp / "signed.sorplugin");
  // Goes through the archive this time and installs over the ad hoc copy of the same plug-in.
  const InstallCandidate candidate = installer.inspect(archive);
  EXPECT_TRUE(candidate.signature.teamId.has_value());
  EXPECT_FALSE(candidate.signature.adhoc);
  installer.install(candidate);
  EXPECT_EQ(namesIn(plugins / ".incoming"), Strings{});
}

// A project made by `plugin new` may use every library of the kit: its
// program, built against the SDK package, links them and runs.
TEST_F(PluginPackagerEndToEnd, AProjectUsesEveryLibraryOfTheKit) {
  const std::string project = scaffolded("kit", "Kit", "org.sample.kit", "kit");
  temp.write("kit/src/main.cpp", R"(#include <cstdint>
#include <cstdio>
#include <string>

#include "plugin-kit/SQLite/SQLite.hpp"
#include "plugin-kit/helpers/HTTP.hpp"
#include "plugin-kit/preview/Preview.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"

using namespace sorvenix::kit;

int main(int, char** argv) {
  Preview preview("Hello", "world");
  preview.text("body");
  std::printf("preview %s\n", preview.html().substr(0, 14).c_str());
  std::printf("plain %s\n", HTMLText::plain("<p>a &amp; b</p>").c_str());
  SQLite database(":memory:", true);
  std::int64_t answer = 0;
  database.run("SELECT ? * 7", {std::int64_t{6}}, [&](const SQLite::Row& row) { answer = row.integer(0); });
  std::printf("sqlite %lld\n", static_cast<long long>(answer));
  try {
    std::printf("http %s\n", HTTP::data(HTTPRequest{.url = std::string("file://") + argv[1]}).c_str());
  } catch (const HTTPStatusError& error) {
    std::printf("http %s\n", error.what());
  }
}
)");
  const std::string bundle = PluginPackager::pack(project, std::nullopt, std::nullopt, "-", [](const std::string&) {});
  const auto run = sorvenix::testing::runShellCommand(testing::shellQuoted(bundle + "/bin/kit") + " " +
                                                      testing::shellQuoted(temp.write("page.txt", "page")));
  // The preview is cut to 14 characters, exactly the length of "<h1>Hello</h1>", and 6 * 7 gives
  // 42. A file URL has no HTTP status, so the helper is expected to throw with status 0 and not to
  // return "page".
  EXPECT_EQ(run.output, "preview <h1>Hello</h1>\nplain a & b\nsqlite 42\nhttp HTTP 0\n");
}

}  // namespace
}  // namespace sorvenix::host
