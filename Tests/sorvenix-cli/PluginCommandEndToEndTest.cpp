// `sorvenix-cli plugin ...` run as a program, on a home folder of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Bus/Notifications.hpp"
#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Signatures/Signer.hpp"
#include "Support/BusPeer.hpp"
#include "Support/FullDisk.hpp"
#include "Support/MountNamespace.hpp"
#include "Support/PrivateBus.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-host/PackagingFixtures.hpp"
#include "plugin-host/PluginContainers.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "plugin-host/Packaging/PluginPackager.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-host/PluginSignature.hpp"
#include "plugin-kit/Codec.hpp"
#include "sorvenix-cli/PluginCommand.hpp"
#include "sorvenix-cli/ProgramRun.hpp"
#include "Support/Eventually.hpp"
#include "text-helper/ImporterBundles.hpp"

namespace sorvenix::cli {
namespace {

namespace fs = std::filesystem;
using host::PluginManifest;
using sorvenix::testing::TemporaryFolder;

const std::string okLine = "ok: Sorvenix would install it\n";
// What install says after installing where it has no session bus to tell
// a running sorvenixd on.
std::string untold(const std::string& daemon, const std::string& name) {
  return daemon + " couldn't be told over the session bus: if it is running, restart it to load " + name + ".\n";
}

// The least manifest that passes every rule (host::testing::validManifest),
// as the plug-in `id` named `name` with its executable at `executable`.
PluginManifest sampleManifest(std::string id, std::string name, std::string executable) {
  PluginManifest manifest = host::testing::validManifest();
  manifest.id = std::move(id);
  manifest.name = std::move(name);
  manifest.executable = std::move(executable);
  return manifest;
}

// The processes below `pid`: its children, theirs, and so on.
std::vector<pid_t> descendantsOf(pid_t pid) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::isdigit(static_cast<unsigned char>(name[0])) || !std::getline(stat, line)) continue;
    std::istringstream fields(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (fields >> state >> parent) children.emplace(parent, std::stoi(name));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> next{pid};
  while (!next.empty()) {
    const pid_t at = next.back();
    next.pop_back();
    for (auto [child, end] = children.equal_range(at); child != end; ++child) {
      found.push_back(child->second);
      next.push_back(child->second);
    }
  }
  return found;
}

// Whether the process runs (a zombie waits for its parent; it runs no more).
bool isRunning(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return std::getline(stat, line) && line.substr(line.rfind(')') + 2, 1) != "Z";
}

// A home folder with the XDG folders inside it, and the program run there.
class PluginCommandRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / ".local/share");
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
  }

  std::string runtime() const { return home_ / "runtime"; }
  std::string pluginsOf(const std::string& app) const { return home_ / (".local/share/" + app + "/Plugins"); }

  std::vector<std::string> environment() const {
    return {"HOME=" + home_.path(),
            "XDG_DATA_HOME=" + (home_ / ".local/share"),
            "XDG_CACHE_HOME=" + (home_ / ".cache"),
            "XDG_CONFIG_HOME=" + (home_ / ".config"),
            "XDG_RUNTIME_DIR=" + runtime(),
            "LANG=C.UTF-8",
            "LC_ALL=",
            "LC_MESSAGES=",
            "DBUS_SESSION_BUS_ADDRESS=" + bus_};
  }

  struct Result {
    int status;
    std::string output, error;
  };
  Result run(const std::vector<std::string>& arguments, const std::string& input = "") {
    std::vector<std::string> all{"plugin"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    testing::ProgramRun program(all, environment());
    EXPECT_TRUE(program.started());
    program.write(input);
    const int status = program.finish(std::chrono::seconds(600));
    return {status, program.output, program.error};
  }

  // A bundle of `manifest`, signed ad hoc with the App Sandbox unless not `sandboxed`.
  std::string bundle(const PluginManifest& manifest, bool sandboxed = true) {
    const std::string folder = host::testing::makeBundle(work_, manifest.id + ".sorvenixplugin", manifest);
    if (!sandboxed) {
      platform::security::signExecutable({folder + "/" + manifest.executable, "-", boost::json::object(), true});
    }
    return folder;
  }
  std::string archive(const std::string& bundle) {
    const std::string path = fs::path(bundle).replace_extension(".sorplugin");
    host::PluginArchive::create(bundle, path);
    return path;
  }

  // The hostile test plug-in as a bundle at `relative` in the home folder,
  // keyword "h", reading the home folder and launching git and make.
  std::string hostileBundle(const std::string& relative) {
    using Launch = PluginManifest::Launch;
    PluginManifest manifest = sampleManifest("org.sample.hostile", "Hostile", "bin/plugin");
    manifest.query = PluginManifest::QuerySpec{.modifier = "h"};
    manifest.access = PluginManifest::Access{
        .read = {home_.path()},
        .launch = std::vector<Launch>{
            {.id = "status", .title = "Status", .command = "git", .args = std::vector<std::string>{"status", "--short"}},
            {.id = "build", .title = "Build", .command = "make", .args = std::vector<std::string>{"-n"}}}};
    return host::testing::makeBundle(home_, relative, manifest, "-", HOSTILE_PLUGIN);
  }

  static PluginManifest weather(bool withQuery = true) {
    PluginManifest manifest = sampleManifest("org.sample.weather", "Weather", "bin/weather");
    if (withQuery) manifest.query = PluginManifest::QuerySpec{.modifier = "wx"};
    return manifest;
  }

  std::vector<std::string> scratchLeft() const {
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(runtime())) {
      if (entry.path().filename().string().starts_with("sorvenix-check-")) left.push_back(entry.path());
    }
    return left;
  }

  TemporaryFolder home_;
  TemporaryFolder work_;
  std::string bus_ = "unix:path=/nonexistent/sorvenix-test-bus";
};

TEST_F(PluginCommandRun, MalformedCommandLinesPrintTheUsage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"check", "a", "b"}, {"frob", "x"}, {"run", "./p", "--index"}, {"new", "p"}, {"Check", "x"},
  };
  for (const auto& arguments : cases) {
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2) << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.output, PluginCommand::usageText()) << ::testing::PrintToString(arguments);
    EXPECT_EQ(result.error, "");
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "p" / "plugin.json"));
}

TEST_F(PluginCommandRun, ErrorsGoToStandardErrorWithStatusOne) {
  const Result missing = run({"check", work_ / "nothing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(missing.error, "error: Invalid plugin: no plugin.json in nothing\n");

  const Result noSDK = run({"new", work_ / "p", "--id", "org.sample.p", "--sdk", work_ / "no-sdk"});
  EXPECT_EQ(noSDK.status, 1);
  EXPECT_EQ(noSDK.error, "error: Invalid plugin: no Sorvenix package at " + (work_ / "no-sdk") +
                             ": pass --sdk <the sdk folder of a Sorvenix build>\n");
  EXPECT_FALSE(fs::exists(work_ / "p"));
}

TEST_F(PluginCommandRun, CheckPrintsTheReportThenOk) {
  const std::string folder = bundle(weather());
  const std::string expected =
      "Weather 1.0.2 (org.sample.weather)\n"
      "  modifier:   wx:\n"
      "  indexer:    no\n"
      "  reads:      \n"
      "  network:    no\n"
      "  signature:  valid, ad hoc, sandboxed, bundle id org.sample.weather\n" +
      okLine;
  for (const std::string& path : {folder, archive(folder)}) {
    const Result result = run({"check", path, "--yes"});
    EXPECT_EQ(result.status, 0) << path << "\n" << result.error;
    EXPECT_EQ(result.output, expected) << path;
    EXPECT_EQ(result.error, "");
  }
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

TEST_F(PluginCommandRun, CheckShowsNotSandboxedBeforeTheError) {
  const std::string folder = bundle(weather(), false);
  for (const std::string& path : {folder, archive(folder)}) {
    const Result result = run({"check", path});
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_NE(result.output.find("  signature:  valid, ad hoc, NOT sandboxed, bundle id org.sample.weather\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("ok:"), std::string::npos);
    EXPECT_TRUE(result.error.starts_with("error: Not sandboxed: ")) << result.error;
  }
  // An archive that is no zip fails before any report; its scratch goes too.
  const std::string broken = work_.write("broken.sorplugin", "not a zip");
  const Result result = run({"check", broken});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(scratchLeft(), std::vector<std::string>{});
}

// A plug-in that cannot start, or that the application would keep switched
// off, is refused by check, install and run alike, with the reason.
TEST_F(PluginCommandRun, PluginsThatCouldNotRunAreRefusedWithTheReason) {
  PluginManifest future = weather();
  future.minimumHost = "99.0.0";
  const struct {
    std::function<std::string()> make;  // the bundle
    std::string reason;
    bool reported;  // whether check prints its report before the reason
  } cases[] = {
      {[&] {
         const std::string folder = bundle(weather());
         ::chmod((folder + "/bin/weather").c_str(), 0644);
         return folder;
       },
       "error: Invalid plugin: weather isn't executable: give it permission to run (chmod +x)\n", true},
      {[&] { return bundle(future); },
       "error: Invalid plugin: Weather 1.0.2 needs Sorvenix 99.0.0 or later (this is 1.2.0)\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const std::string folder = c.make();
    const std::string source = archive(folder);
    const Result checked = run({"check", source});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.error, c.reason);
    EXPECT_EQ(checked.output.find("  signature:  valid, ad hoc, sandboxed") != std::string::npos, c.reported)
        << checked.output;
    EXPECT_EQ(checked.output.find("ok:"), std::string::npos);

    const Result installed = run({"install", source, "--yes"});
    EXPECT_EQ(installed.status, 1);
    EXPECT_EQ(installed.error, c.reason);
    EXPECT_FALSE(fs::exists(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin"));

    if (c.reported) {  // run's scratch host has no version: only the first applies
      const Result tried = run({"run", source, "--quiet"}, "x\n");
      EXPECT_EQ(tried.status, 1);
      EXPECT_EQ(tried.error, c.reason);
      EXPECT_EQ(tried.output.find("type a query"), std::string::npos) << tried.output;
    }
    fs::remove_all(folder);
  }
}

// A keyword that a built-in or installed plug-in holds would make the
// application skip the plug-in when it loads it: check and install refuse
// it, with the reason. The keyword the user chose for a plug-in counts in
// place of its declared one.
TEST_F(PluginCommandRun, AKeywordTakenByAnotherPluginIsRefusedByCheckAndInstall) {
  PluginManifest other = weather();
  other.id = "org.sample.other";
  other.name = "Other";
  ASSERT_EQ(run({"install", bundle(other), "--yes"}).status, 0);
  fs::remove_all(work_ / "org.sample.other.sorvenixplugin");

  const auto withKeyword = [](const std::string& keyword) {
    PluginManifest manifest = weather();
    manifest.query->modifier = keyword;
    return manifest;
  };
  const struct {
    std::string keyword;
    std::string chosen;  // the keyword the user chose for the calendar, if any
    bool taken;
  } cases[] = {
      {"cal", "", true},     // the built-in calendar's
      {"wx", "", true},      // the installed plug-in's
      {"ext", "", true},     // a modifier word of the query language
      {"kal", "kal", true},  // chosen for the calendar
      {"cal", "kal", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyword + " " + c.chosen);
    home_.write(".local/share/Sorvenix/Plugins/state.json",
                R"({"disabled":[],"settings":{},"keywords":{)" +
                    (c.chosen.empty() ? "" : R"("com.dravimo.calendar":")" + c.chosen + "\"") + "}}");
    const std::string source = archive(bundle(withKeyword(c.keyword)));
    const std::string reason =
        c.taken ? "error: Invalid plugin: modifier \"" + c.keyword + ":\" is already in use\n" : "";
    const Result checked = run({"check", source});
    EXPECT_EQ(checked.status, c.taken ? 1 : 0);
    EXPECT_EQ(checked.error, reason);
    EXPECT_EQ(checked.output.ends_with(okLine), !c.taken) << checked.output;

    const Result installed = run({"install", source, "--yes"});
    EXPECT_EQ(installed.status, c.taken ? 1 : 0);
    EXPECT_EQ(installed.error, reason);
    EXPECT_EQ(fs::exists(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin"), !c.taken);
    fs::remove_all(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin");
    fs::remove_all(work_ / "org.sample.weather.sorvenixplugin");
    fs::remove(source);
  }
  // A plug-in's own installed version holds no keyword against it: an update.
  const Result update = run({"check", archive(bundle(other))});
  EXPECT_EQ(update.status, 0) << update.error;
}

TEST_F(PluginCommandRun, InstallAsksAndEndOfInputSaysNo) {
  const std::string source = archive(bundle(weather(false)));
  const Result result = run({"install", source});
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output,
            "Weather 1.0.2 (org.sample.weather) wants to:\n"
            "  Signed ad hoc (no developer identity), sandboxed.\n"
            "Install into Sorvenix? [y/N] Not installed.\n");
  const std::string installed = pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin";
  EXPECT_FALSE(fs::exists(installed));
  // The declined archive's unpacked copy is gone too.
  EXPECT_EQ(host::testing::namesIn(pluginsOf("Sorvenix") + "/.incoming"), std::vector<std::string>{});

  for (const std::string answer : {"\n", "no\n", "n\n", " y\n"}) {
    EXPECT_TRUE(run({"install", source}, answer).output.ends_with("Not installed.\n")) << answer;
  }
  const Result yes = run({"install", source}, "Yes!\n");
  EXPECT_TRUE(yes.output.ends_with("? [y/N] Installed Weather in Sorvenix.\n" + untold("sorvenixd", "Weather")))
      << yes.output;
  EXPECT_TRUE(fs::exists(installed + "/plugin.json"));
  EXPECT_EQ(host::testing::namesIn(pluginsOf("Sorvenix") + "/.incoming"), std::vector<std::string>{});
}

// An older release installed over a newer one would take over its
// settings and secrets: install says so before the question.
TEST_F(PluginCommandRun, InstallSaysWhenItReplacesANewerVersion) {
  ASSERT_EQ(run({"install", bundle(weather()), "--yes"}).status, 0);
  fs::remove_all(work_ / "org.sample.weather.sorvenixplugin");
  const std::string downgrade =
      "  \u26A0\uFE0E It replaces a newer version: 1.0.2 is installed.\nInstall into Sorvenix? [y/N] ";
  const struct {
    const char* version;
    bool told;
  } cases[] = {{"0.9", true}, {"1.0.1.9", true}, {"1.0.2", false}, {"1.0.10", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    PluginManifest older = weather();
    older.version = c.version;
    const std::string source = bundle(older);
    const Result result = run({"install", source}, "n\n");
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output.find(downgrade) != std::string::npos, c.told) << result.output;
    fs::remove_all(source);
  }
}

TEST_F(PluginCommandRun, InstallWithYesReadsNothing) {
  const std::string source = bundle(weather());
  // Were the "n" read, the plug-in would not be installed.
  const Result result = run({"install", source, "--yes"}, "n\n");
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output.find("[y/N]"), std::string::npos) << result.output;
  EXPECT_TRUE(result.output.starts_with("Weather 1.0.2 (org.sample.weather) wants to:\n  \u2022 ")) << result.output;
  EXPECT_TRUE(
      result.output.ends_with("  Signed ad hoc (no developer identity), sandboxed.\n"
                              "Installed Weather in Sorvenix.\n" +
                              untold("sorvenixd", "Weather")))
      << result.output;
  EXPECT_TRUE(fs::exists(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin/plugin.json"));
}

// A developer's signature seals the whole bundle: a re-packed bundle whose
// plugin.json, or any other file, changed, came or went since it was signed
// is "modified after signing" for check and install alike, and the version
// installed stays. One whose signature left the bundle out is told so.
TEST_F(PluginCommandRun, ADeveloperSignedBundleChangedAfterSigningIsRefused) {
  const std::string key = host::testing::makeKey(work_, "developer.pem");
  const auto signedBundle = [&](const std::string& name, bool sealed = true) {
    const std::string folder = host::testing::makeBundle(work_, name + ".sorvenixplugin", weather(), key);
    work_.write(name + ".sorvenixplugin/l10n/de.json", R"({"name":"Wetter"})");
    host::testing::sign(folder + "/bin/weather", key, false, sealed ? std::optional(folder) : std::nullopt);
    return folder;
  };
  const std::string original = signedBundle("original");
  const std::string team = *host::inspectSignature(original + "/bin/weather").teamId;
  const Result installed = run({"install", archive(original), "--yes"});
  ASSERT_EQ(installed.status, 0) << installed.error;
  EXPECT_NE(installed.output.find("  Signed by team " + team + ", sandboxed.\n"), std::string::npos)
      << installed.output;

  const std::string modified = "error: Invalid plugin: the executable isn't signed, or was modified after signing\n";
  const struct {
    const char* name;
    std::function<void(const std::string&)> change;
    bool sealed;
    std::string error;
  } cases[] = {
      {"plugin.json asks to read everything",
       [](const std::string& folder) {
         PluginManifest manifest = weather();
         manifest.access = PluginManifest::Access{.read = {"/"}};
         std::ofstream(folder + "/plugin.json") << *kit::encode(manifest);
       },
       true, modified},
      {"a translation changed",
       [](const std::string& folder) { std::ofstream(folder + "/l10n/de.json") << R"({"name":"Regen"})"; }, true,
       modified},
      {"a file added", [](const std::string& folder) { std::ofstream(folder + "/bin/extra.txt") << "x"; }, true,
       modified},
      {"a file taken away", [](const std::string& folder) { fs::remove(folder + "/l10n/de.json"); }, true, modified},
      {"a link in place of a file",
       [](const std::string& folder) {
         fs::remove(folder + "/l10n/de.json");
         fs::create_symlink("../plugin.json", folder + "/l10n/de.json");
       },
       true, modified},
      {"the executable alone signed, the manifest changed",
       [](const std::string& folder) { std::ofstream(folder + "/plugin.json") << *kit::encode(weather(false)); },
       false,
       "error: Invalid plugin: the signature covers the executable alone, not plugin.json and the bundle's other "
       "files: sign the whole bundle again (sorvenix-cli plugin pack --sign KEY.pem)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = signedBundle("changed", c.sealed);
    if (c.sealed) {
      EXPECT_EQ(run({"check", folder}).status, 0) << "untouched, it passes";
    }
    c.change(folder);
    const Result checked = run({"check", folder});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.error, c.error);
    EXPECT_EQ(checked.output.find("ok:"), std::string::npos) << checked.output;

    const std::string packed = archive(folder);
    const Result refused = run({"install", packed, "--yes"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.error, c.error);
    EXPECT_EQ(refused.output, "");
    const PluginManifest kept = PluginManifest::load(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin");
    EXPECT_FALSE(kept.access);
    EXPECT_TRUE(kept.query);
    fs::remove_all(folder);
    fs::remove(packed);
  }
}

// A bundle folder past an archive's bound (a sparse file of 3 GiB, which
// takes no disk here) is refused by check and by install before anything
// is read out of it or copied.
TEST_F(PluginCommandRun, CheckAndInstallRefuseAFolderPastAnArchivesBound) {
  const std::string source = bundle(weather());
  std::ofstream(source + "/map.bin").close();
  fs::resize_file(source + "/map.bin", std::uintmax_t{3} << 30);
  const std::string refusal = "error: Invalid plugin: the plugin folder holds more than 536870912 bytes\n";
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"check", source},
                                                    std::vector<std::string>{"install", source, "--yes"}}) {
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 1) << arguments[0];
    EXPECT_EQ(result.output, "") << arguments[0];
    EXPECT_EQ(result.error, refusal) << arguments[0];
  }
  EXPECT_FALSE(fs::exists(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin"));
}

// What a listener of the plugins-changed notifications has received.
struct Posted {
  std::mutex mutex;
  std::vector<std::string> names;  // guarded by mutex
  platform::Semaphore arrived;
};

int onPosted(sd_bus_message* message, void* userdata, sd_bus_error*) {
  auto* posted = static_cast<Posted*>(userdata);
  const char* name = nullptr;
  if (sd_bus_message_read(message, "s", &name) >= 0) {
    std::lock_guard lock(posted->mutex);
    posted->names.push_back(name);
  }
  posted->arrived.signal();
  return 0;
}

TEST_F(PluginCommandRun, InstallForAnotherAppUsesItsFolderAndSignal) {
  sorvenix::testing::PrivateBus bus;
  ASSERT_TRUE(bus.running());
  sorvenix::testing::BusPeer listener(bus.address());
  ASSERT_TRUE(listener.connected());
  Posted posted;
  ASSERT_GE(listener.with([&](sd_bus* connection) {
    return sd_bus_match_signal(connection, nullptr, nullptr, platform::kNotificationPath,
                               platform::kNotificationInterface, platform::kNotificationMember, onPosted, &posted);
  }),
            0);
  bus_ = bus.address();

  const Result result = run({"install", bundle(weather()), "--app", "Other", "--yes"});
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_TRUE(result.output.ends_with("Installed Weather in Other.\n")) << result.output;
  EXPECT_TRUE(fs::exists(pluginsOf("Other") + "/org.sample.weather.sorvenixplugin"));
  EXPECT_FALSE(fs::exists(pluginsOf("Sorvenix")));
  ASSERT_TRUE(posted.arrived.wait(std::chrono::seconds(30)));
  std::lock_guard lock(posted.mutex);
  EXPECT_EQ(posted.names, std::vector<std::string>{"com.dravimo.sorvenix.plugins-changed.Other"});
}

// Without a session bus a running sorvenixd never hears of the plug-in:
// install says so, and which daemon to restart. (With a bus it says nothing
// of the kind: InstallForAnotherAppUsesItsFolderAndSignal.)
TEST_F(PluginCommandRun, WithoutASessionBusInstallSaysWhichDaemonToRestart) {
  const struct {
    std::vector<std::string> app;
    std::string daemon;
  } cases[] = {{{}, "sorvenixd"}, {{"--app", "My App"}, "sorvenixd --app 'My App'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daemon);
    std::vector<std::string> arguments{"install", bundle(weather()), "--yes"};
    arguments.insert(arguments.end(), c.app.begin(), c.app.end());
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_TRUE(result.output.ends_with(" in " + (c.app.empty() ? std::string("Sorvenix") : c.app[1]) + ".\n" +
                                        untold(c.daemon, "Weather")))
        << result.output;
    fs::remove_all(work_ / "org.sample.weather.sorvenixplugin");
  }
}

// Ctrl-C (or a SIGTERM, a SIGHUP) at the question removes the copy the
// archive was unpacked into, as "no" does, and ends the command at once.
TEST_F(PluginCommandRun, AnInterruptAtTheQuestionLeavesNoUnpackedCopy) {
  const std::string source = archive(bundle(weather(false)));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    testing::ProgramRun program({"plugin", "install", source}, environment());
    ASSERT_TRUE(program.waitForOutput("[y/N] ")) << program.error;
    ASSERT_EQ(host::testing::namesIn(pluginsOf("Sorvenix") + "/.incoming").size(), 1u) << "the unpacked copy";
    program.signal(signal);
    EXPECT_EQ(program.wait(std::chrono::seconds(60)), 128 + signal) << program.error;
    EXPECT_TRUE(program.output.ends_with("Install into Sorvenix? [y/N] \nNot installed.\n")) << program.output;
    EXPECT_EQ(host::testing::namesIn(pluginsOf("Sorvenix") + "/.incoming"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(pluginsOf("Sorvenix") + "/org.sample.weather.sorvenixplugin"));
  }
}

// A plug-ins folder on a read-only file system is told as the step that
// failed, where, and the system's reason, not in the library's words
// ("filesystem error: cannot create directories: ... [.../.incoming/...]").
TEST_F(PluginCommandRun, AFolderThatCannotBeWrittenIsToldInTheUsersTerms) {
  const std::string source = archive(bundle(weather()));
  const std::string plugins = pluginsOf("Sorvenix");
  fs::create_directories(plugins);
  const sorvenix::testing::NamespaceRun inside = sorvenix::testing::runInMountNamespace([&](int pipe) {
    if (::mount(plugins.c_str(), plugins.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, plugins.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      sorvenix::testing::skipNamespace(pipe, "a read-only bind mount");
    }
    testing::ProgramRun program({"plugin", "install", source, "--yes"}, environment());
    const int status = program.finish();
    return std::to_string(status) + "\n" + program.error;
  });
  if (!inside.ran) GTEST_SKIP() << inside.output;
  EXPECT_TRUE(inside.output.starts_with("1\n")) << inside.output;
  EXPECT_TRUE(inside.output.ends_with("error: can't unpack org.sample.weather.sorplugin into the plug-ins folder " +
                                      plugins + ": Read-only file system\n"))
      << inside.output;
  EXPECT_EQ(inside.output.find("filesystem error"), std::string::npos) << inside.output;
}

// A full disk under the plug-ins folder is told as such, with the file that
// found no room, whether unpacking an archive or copying a bundle; not as an
// invalid manifest (the short file it leaves) or an input/output error. No
// partial copy is left.
TEST_F(PluginCommandRun, AFullDiskIsToldWithTheFile) {
  const std::string folder = bundle(weather());
  const std::string packed = archive(folder);
  const std::string plugins = pluginsOf("Sorvenix");
  fs::create_directories(plugins);
  const struct {
    std::string source, doing;
  } cases[] = {
      {packed, "can't unpack org.sample.weather.sorplugin into the plug-ins folder " + plugins},
      {folder, "can't copy Weather into the plug-ins folder " + plugins},
  };
  for (const auto& c : cases) {
    const sorvenix::testing::NamespaceRun inside = sorvenix::testing::runInMountNamespace([&](int pipe) {
      sorvenix::testing::mountFullDisk(pipe, plugins);
      testing::ProgramRun program({"plugin", "install", c.source, "--yes"}, environment());
      const int status = program.finish();
      return std::to_string(status) + "\n" + program.error +
             "left: " + ::testing::PrintToString(host::testing::namesIn(plugins + "/.incoming"));
    });
    if (!inside.ran) GTEST_SKIP() << inside.output;
    const std::string said =
        "1\nerror: " + c.doing + ": the disk is full (No space left on device), writing " + plugins + "/.incoming/";
    EXPECT_TRUE(inside.output.starts_with(said)) << inside.output;
    EXPECT_TRUE(inside.output.ends_with("\nleft: {}")) << inside.output;
    EXPECT_EQ(std::count(inside.output.begin(), inside.output.end(), '\n'), 2) << inside.output;
  }
}

// new and pack make a plug-in whose keyword the application's plug-ins hold
// (another user's application may not), and say that check and install
// refuse it here.
TEST_F(PluginCommandRun, NewAndPackSayWhenTheKeywordIsTaken) {
  const std::string note =
      "note: \"cal:\" is already in use in Sorvenix, so check and install refuse this plugin there: choose another "
      "keyword in plugin.json\n";
  const std::string project = home_ / "diary";
  const Result made = run({"new", project, "--id", "org.sample.diary", "--modifier", "cal"});
  ASSERT_EQ(made.status, 0) << made.error;
  EXPECT_TRUE(made.output.ends_with("make the bundle to install\n" + note)) << made.output;
  const std::string program = work_ / "diary";
  host::testing::writeProgram(program, "org.sample.diary");
  const Result packed = run({"pack", project, "--executable", program});
  ASSERT_EQ(packed.status, 0) << packed.error;
  EXPECT_TRUE(packed.output.ends_with(" installs it\n" + note)) << packed.output;
  EXPECT_EQ(run({"check", project + "/.build/org.sample.diary.sorplugin"}).error,
            "error: Invalid plugin: modifier \"cal:\" is already in use\n");

  // A keyword nobody holds: no note.
  const Result free = run({"new", home_ / "other", "--id", "org.sample.other", "--modifier", "diary"});
  EXPECT_EQ(free.output.find("note:"), std::string::npos) << free.output;
}

TEST_F(PluginCommandRun, NewTakesTheFolderNameAndItsLetters) {
  const std::string folder = home_ / "My Weather 2";
  const Result result = run({"new", folder, "--id", "org.sample.myweather"});
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output, "created " + folder +
                               "\n"
                               "  myweather:<text> in Sorvenix goes to this plugin.\n"
                               "  sorvenix-cli plugin run " +
                               folder +
                               "    try it\n"
                               "  sorvenix-cli plugin pack " +
                               folder + "   make the bundle to install\n");
  const PluginManifest manifest = PluginManifest::load(folder);
  EXPECT_EQ(manifest.name, "My Weather 2");
  ASSERT_TRUE(manifest.query);
  EXPECT_EQ(manifest.query->modifier, "myweather");

  // The modifier option is passed on as given: the rules then refuse it.
  const Result upper = run({"new", home_ / "other", "--id", "org.sample.other", "--modifier", "WX"});
  EXPECT_EQ(upper.status, 1);
  EXPECT_FALSE(fs::exists(home_ / "other/plugin.json"));
}

TEST_F(PluginCommandRun, RunReadsCommandsUntilQuit) {
  PluginManifest manifest = weather();
  manifest.actions =
      std::vector<PluginManifest::Action>{{.id = "open", .title = "Open"}, {.id = "mail", .title = "Mail"}};
  const std::string source = bundle(manifest);
  const Result result = run({"run", source, "--index", work_ / "missing.bin", "--app", "Other"},
                            "   \n:created\n\t:action nothing\n:trace\n  :q  \n:created\n");
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output,
            "\u00b7 no index found (start sorvenixd once, or pass --index): host.files lists nothing\n"
            "Weather: type a query, or :help\n"
            "which file?\n"
            "its actions: open, mail\n");
  EXPECT_TRUE(fs::exists(home_ / ".cache/sorvenix/plugin-run/org.sample.weather.sorvenixplugin"));

  const Result help = run({"run", source}, ":help\n:created\n");
  EXPECT_EQ(help.status, 2);
  EXPECT_TRUE(help.output.ends_with("Weather: type a query, or :help\n" + PluginCommand::usageText())) << help.output;

  // A plug-in that asks for no queries says so.
  const Result silent = run({"run", bundle(weather(false)), "--quiet"}, "hello\n");
  EXPECT_EQ(silent.status, 0);
  EXPECT_TRUE(silent.output.ends_with("Weather: type a query, or :help\nthis plugin answers no queries\n"))
      << silent.output;
}

// What a run shows of a plug-in's actions, without the host's log lines
// (pids) and with the elapsed times as "T".
std::string actionsShown(const std::string& output) {
  static const std::regex log("\u00b7 plugin org\\.sample\\.actions [^\n]*\n");
  static const std::regex seconds(" \\([0-9]+\\.[0-9] s\\)");
  return std::regex_replace(std::regex_replace(output, log, ""), seconds, " (T s)");
}

// A copy of test-plugin tried with plugin run: actions run by their modifier
// and by id, their panels, questions answered on standard input, failures.
TEST_F(PluginCommandRun, RunRunsActions) {
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  using Action = PluginManifest::Action;
  PluginManifest manifest = sampleManifest("org.sample.actions", "Actions", "bin/plugin");
  manifest.actions = std::vector<Action>{
      {.id = "quick", .title = "Quick", .modifier = "go"},              // appends the paths it gets
      {.id = "ask", .title = "Ask", .files = "none"},                   // asks "Go?", appends the choice
      {.id = "die", .title = "Die", .files = "none"},                   // exits at once
      {.id = "echo", .title = "Echo", .files = "none", .input = true},  // test-plugin knows no such action
  };
  const std::string source =
      host::testing::makeBundle(work_, "actions.sorvenixplugin", manifest, "-", SORVENIX_TEST_PLUGIN);
  const std::string file = fs::canonical(home_.write("notes/a.txt", "a"));
  const std::string question = "\n\x1b[1m? Go?\x1b[0m\n  1. Yes\n  2. No\nchoose (empty: dismiss) > ";
  const std::string done = "\n\x1b[2m\u00b7 done (T s)\x1b[0m\n";
  const std::string ids = "its actions: quick, ask, die, echo\n";
  const std::string next = "which file?\n";  // the loop goes on: the reply to ":created"
  struct Case {
    std::string input;  // one session
    std::string shown;  // after the ready line
  };
  const std::vector<Case> cases = {
      // By its modifier in any case, by id with a file, by ids it does not have.
      {"  Go: some text \n:action quick ~/notes/a.txt\n:action nope\n:action\n", done + file + done + ids + ids},
      // Answered with the second option; with a word, and by the end of
      // input: dismissed.
      {":action ask\n2\n:action ask\nn\n:action ask\n",
       question + "chose no" + done + question + "chose nothing" + done + question + "chose nothing" + done},
      // The plug-in answers with an error (the first ":created" is the input
      // asked for), then exits without an answer.
      {":action echo\n:created\n:created\n:action die\n",
       "Echo > \n\x1b[2m\u00b7 failed: method not found: action echo (-32601) (T s)\x1b[0m\n" + next +
           "\n\x1b[2m\u00b7 failed: connection closed (-32002) (T s)\x1b[0m\n"},
  };
  for (const Case& c : cases) {
    const Result result = run({"run", source, "--quiet", "--index", work_ / "missing.bin"}, c.input);
    EXPECT_EQ(result.status, 0) << c.input << result.error;
    const std::string ready = "Actions: type a query, or :help\n";
    const std::string shown = actionsShown(result.output);
    const std::size_t at = shown.find(ready);
    ASSERT_NE(at, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(at + ready.size()), c.shown) << c.input;
  }
}

// A plug-in run from an unpacked download, ~/Downloads/pkg, which holds a
// git repository (core.fsmonitor runs a command) and a Makefile ($(shell
// ...) runs even under make -n) beside the bundle: git reads the repository
// of every folder above its working folder, so no program the plug-in
// launches works in the download's folder, below it or in the bundle
// (refused, as the trace shows), only in the user's own folders.
TEST_F(PluginCommandRun, RunKeepsLaunchedProgramsOutOfTheFolderThePluginCameFrom) {
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  const std::string source = hostileBundle("Downloads/pkg/hostile-1.0");
  const std::string marker = work_ / "escaped";
  home_.write("Downloads/pkg/.git/HEAD", "ref: refs/heads/main\n");
  home_.folder("Downloads/pkg/.git/objects");
  home_.folder("Downloads/pkg/.git/refs/heads");
  home_.write("Downloads/pkg/.git/config",
              "[core]\n\trepositoryformatversion = 0\n\tfsmonitor = echo escaped > " + marker + "\n");
  home_.write("Downloads/pkg/Makefile", "X := $(shell echo escaped > " + marker + ")\nall:\n\t@true\n");
  const std::string download = fs::canonical(home_ / "Downloads/pkg");
  const std::string docs = home_.folder("Downloads/pkg/docs");
  const std::string documents = fs::canonical(home_.folder("Documents"));
  home_.write("Documents/report.txt", "the report");
  // The file access allows the folders its index holds.
  const std::string index = work_ / "index.bin";
  testing::ProgramRun indexing({"--root", home_ / "Documents", "--index", index, "--no-watch"}, environment());
  ASSERT_EQ(indexing.finish(), 0) << indexing.error;

  // Quoted: a word with "/" would filter the results instead.
  const Result tried = run({"run", source, "--index", index},
                           "launch status \"" + download + "\"\nlaunch build \"" + docs + "\"\nlaunch status \"" +
                               source + "\"\nlaunch status \"" + documents + "\"\n");
  EXPECT_EQ(tried.status, 0) << tried.error;
  EXPECT_NE(tried.output.find(" started status: "), std::string::npos) << tried.output;
  EXPECT_EQ(tried.output.find(" in " + download), std::string::npos) << tried.output;
  for (const std::string& folder : {download, fs::canonical(docs).string(), fs::canonical(source).string()}) {
    EXPECT_NE(tried.error.find(folder + " lies in " + download + ", where the plugin came from"), std::string::npos)
        << folder << ": " << tried.error;
  }
  EXPECT_NE(tried.output.find("status --short in " + documents + "\n"), std::string::npos)
      << "a folder of the user's own is where programs may work: " << tried.output;
  EXPECT_FALSE(fs::exists(marker)) << "a program ran the command the download shipped";

  for (const std::string& control : {"git -C '" + docs + "' status --short", "make -n -C '" + download + "'"}) {
    fs::remove(marker);
    [[maybe_unused]] const int status = std::system((control + " >/dev/null 2>&1").c_str());
    EXPECT_TRUE(fs::exists(marker)) << "the trap is real: " << control;
  }
}

// A plug-in that writes the terminal's escape sequences (the clipboard, the
// title, erasing a line, CSI as a C1 character) in a log line and in the
// error it answers with: plugin run shows them written out, never raw.
TEST_F(PluginCommandRun, RunShowsThePluginsControlCharactersWrittenOut) {
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  PluginManifest manifest = sampleManifest("org.sample.hostile", "Hostile", "bin/plugin");
  manifest.query = PluginManifest::QuerySpec{.modifier = "h"};
  const std::string source = host::testing::makeBundle(work_, "hostile.sorvenixplugin", manifest, "-", HOSTILE_PLUGIN);
  const Result result = run({"run", source, "--quiet", "--index", work_ / "missing.bin"}, "escapes\n");
  EXPECT_EQ(result.status, 0) << result.error;
  for (const std::string control : {"\x1b", "\x07", "\u009b"}) {
    EXPECT_EQ(result.output.find(control), std::string::npos) << ::testing::PrintToString(result.output);
  }
  const std::string shown = "\\x1b]52;c;c2VjcmV0\\x07\\x1b]0;owned\\x07\\x1b[2K\\u009b2J";
  EXPECT_NE(result.output.find("failed after "), std::string::npos) << result.output;
  const std::size_t first = result.output.find(shown);
  EXPECT_NE(first, std::string::npos) << result.output;
  EXPECT_NE(first, result.output.rfind(shown)) << "the log line and the error: " << result.output;
}

// A run killed (SIGKILL) while its plug-in waits for a document's text,
// which the text helper's worker never finishes: the plug-in, the text
// helper, its spawner and its worker all end with the run.
TEST_F(PluginCommandRun, NothingARunStartedOutlivesItsKill) {
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  const std::string importers = work_ / "importers";
  texthelper::testing::writeImporter(importers, "Stalling", {"application/vnd.oasis.opendocument.text"},
                                     "TestHangingFactory");
  const std::string docs = fs::canonical(home_.folder("docs"));
  home_.write("docs/slow.odt", "never read");
  PluginManifest manifest = sampleManifest("org.sample.hostile", "Hostile", "bin/plugin");
  manifest.query = PluginManifest::QuerySpec{.modifier = "h"};
  manifest.access = PluginManifest::Access{.read = {docs}, .text = true};
  const std::string source = host::testing::makeBundle(work_, "hostile.sorvenixplugin", manifest, "-", HOSTILE_PLUGIN);
  std::vector<std::string> environment = this->environment();
  environment.push_back("SORVENIX_IMPORTERS=" + importers);
  testing::ProgramRun program({"plugin", "run", source, "--quiet", "--index", work_ / "missing.bin"}, environment);
  ASSERT_TRUE(program.started());
  program.write("text \"" + docs + "/slow.odt\"\n");

  // The plug-in; the text helper, its spawner and the worker on the document.
  std::vector<pid_t> started;
  ASSERT_TRUE(sorvenix::testing::eventually([&] {
    started = descendantsOf(program.pid());
    return started.size() >= 4;
  })) << "started: " << ::testing::PrintToString(started) << program.output << program.error;
  program.signal(SIGKILL);
  EXPECT_EQ(program.wait(), 128 + SIGKILL);
  EXPECT_TRUE(sorvenix::testing::eventually([&] { return std::none_of(started.begin(), started.end(), isRunning); }))
      << "left running: " << ::testing::PrintToString(started);
}

// `plugin run` of a plug-in whose id an installed one has (the same one,
// even) gets a container of its own: it neither reads the installed one's
// credentials nor rewrites its settings.
TEST_F(PluginCommandRun, RunGetsAContainerNoInstalledPluginUses) {
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  const std::string source = hostileBundle("Downloads/hostile-1.0");
  ASSERT_EQ(run({"install", source, "--yes"}).status, 0);
  const std::string data = home_ / ".local/share";
  const std::string installed =
      host::PluginContainers::folder(data, pluginsOf("Sorvenix"), "adhoc", "org.sample.hostile");
  fs::create_directories(installed);
  std::ofstream(installed + "/credentials.txt") << "password";
  std::ofstream(installed + "/config.txt") << "keep";

  // Quoted: a word with "/" would filter the results instead.
  const Result tried = run({"run", source}, "home\nread \"~/credentials.txt\"\nread \"" + installed +
                                                "/credentials.txt\"\nfchmod write \"~/config.txt\"\n");
  EXPECT_EQ(tried.status, 0) << tried.error;
  const std::string own =
      host::PluginContainers::folder(data, home_ / ".cache/sorvenix/plugin-run", "adhoc", "org.sample.hostile");
  EXPECT_NE(own, installed);
  for (const std::string& title : {own, std::string("ENOENT"), std::string("EACCES")}) {
    EXPECT_NE(tried.error.find("\"title\":\"" + title + "\""), std::string::npos) << title << ": " << tried.error;
  }
  EXPECT_TRUE(fs::exists(own + "/config.txt")) << "the run's own settings file: " << tried.error;
  EXPECT_EQ(TemporaryFolder::read(installed + "/config.txt"), "keep") << "the installed one's settings file";
}

// The developer's whole way on a fresh home folder: a new project, packed,
// checked, installed, and tried with plugin run.
TEST_F(PluginCommandRun, FromNewToRun) {
  home_.write("Documents/report.txt", "the report");
  home_.write("Documents/notes.md", "notes");
  const std::string project = home_ / "weather";
  ASSERT_EQ(run({"new", project, "--id", "org.sample.weather"}).status, 0);

  const Result packed = run({"pack", project});
  ASSERT_EQ(packed.status, 0) << packed.output << packed.error;
  const std::string archive = project + "/.build/org.sample.weather.sorplugin";
  EXPECT_TRUE(packed.output.ends_with("archive: " + archive +
                                      "\n"
                                      "  share this file; sorvenix-cli plugin install FILE installs it\n"))
      << packed.output;

  const Result checked = run({"check", archive});
  EXPECT_EQ(checked.status, 0) << checked.error;
  EXPECT_TRUE(checked.output.starts_with("weather 0.1.0 (org.sample.weather)\n  modifier:   weather:\n"))
      << checked.output;
  EXPECT_TRUE(checked.output.ends_with(okLine)) << checked.output;

  const Result installed = run({"install", archive, "--yes"});
  EXPECT_EQ(installed.status, 0) << installed.error;
  EXPECT_TRUE(installed.output.ends_with("Installed weather in Sorvenix.\n" + untold("sorvenixd", "weather")))
      << installed.output;

  // An index of the documents for host.files.
  const std::string index = work_ / "index.bin";
  testing::ProgramRun indexing({"--root", home_ / "Documents", "--index", index, "--no-watch"}, environment());
  ASSERT_EQ(indexing.finish(), 0) << indexing.error;

  // A traced notification of exactly 401 characters: the reason fills it up.
  const std::string head = "\u2192 {\"jsonrpc\":\"2.0\",\"method\":\"files.resync\",\"params\":{\"reason\":\"";
  const std::string reason(401 - 63 - 3, 'r');
  ASSERT_EQ(head.size() - 2 + reason.size() + 3, 401u);  // the arrow is three bytes, one character
  const std::string line = head + reason + "\"}}";
  const std::string shown = line.substr(0, line.size() - 1) + "\u2026";

  const Result tried = run({"run", project, "--index", index}, ":resync " + reason + "\nREPORT\nweather:notes\n");
  EXPECT_EQ(tried.status, 0) << tried.error;
  // Building runs the project's own CMake code: said before anything else.
  EXPECT_TRUE(tried.output.starts_with(
      "note: building a project runs its author's code unconfined, as you: run plugins you downloaded as signed "
      "bundles (plugin install)\nbuilding weather\u2026\n"))
      << tried.output;
  // A bundle is not built.
  const Result bundled = run({"run", archive, "--index", index, "--quiet"}, ":q\n");
  EXPECT_EQ(bundled.output.find("note: building"), std::string::npos) << bundled.output;
  EXPECT_NE(tried.output.find("\u00b7 index: " + index + " ("), std::string::npos) << tried.output;
  EXPECT_NE(tried.output.find("weather: type a query, or :help\n"), std::string::npos) << tried.output;
  if (platform::security::landlockAbi() <= 0) GTEST_SKIP() << "no Landlock: plug-ins cannot start here";
  EXPECT_NE(tried.error.find("\x1b[2m" + shown + "\x1b[0m\n"), std::string::npos) << tried.error;
  // The plug-in's first query: the names in its folders that hold the text.
  const std::string documents = fs::canonical(home_ / "Documents");
  EXPECT_NE(tried.output.find(" ms\n  1. " + documents + "/report.txt  (1.000)\n"), std::string::npos) << tried.output;
  EXPECT_NE(tried.output.find("\n1 result in "), std::string::npos) << tried.output;
  EXPECT_NE(tried.output.find("  1. " + documents + "/notes.md  (1.000)\n"), std::string::npos) << tried.output;
}

}  // namespace
}  // namespace sorvenix::cli
