#include "plugin-host/PluginLaunches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "LaunchFixtures.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host {
namespace {

using sorvenix::testing::TemporaryFolder;
using testing::PluginLink;
using testing::writeScript;
namespace protocol = kit::PluginProtocol;

constexpr const char* pluginId = "com.example.tools";

// A folder of programs on the environment's PATH, and a table that finds
// programs there and logs into `log`.
struct Launches {
  TemporaryFolder folder;
  LoginEnvironment::Environment environment;
  std::shared_ptr<testing::Recorded<std::string>> log = std::make_shared<testing::Recorded<std::string>>();
  std::shared_ptr<PluginLaunches> table;
  PluginLink link;
  // The host's rule for working folders; here every folder passes unless a test says otherwise.
  std::function<bool(const std::string& plugin, const std::string& folder)> mayWorkIn =
      [](const std::string&, const std::string&) { return true; };
  // The folder the plug-in came in; none unless a test says otherwise.
  std::optional<std::string> origin;

  Launches() {
    folder.folder("bin");
    environment = {{"PATH", folder / "bin" + ":/usr/bin:/bin"}, {"LANG", "C"}};
    writeScript(folder, "bin/echoes", "echo \"args: $*\"; echo \"cwd: $(pwd -P)\"; echo oops >&2; exit 3");
    writeScript(folder, "bin/waits", "exec cat");
    PluginLaunches::Options options;
    options.environment = [this]() -> const LoginEnvironment::Environment& { return environment; };
    options.log = [log = log](const std::string&, const std::string& line) { log->add(line); };
    options.mayWorkIn = [this](const std::string& plugin, const std::string& folder) {
      return mayWorkIn(plugin, folder);
    };
    options.cameFrom = [this](const std::string&) { return origin; };
    table = PluginLaunches::make(options);
  }

  static PluginManifest manifest(std::vector<PluginManifest::Launch> launches) {
    PluginManifest manifest;
    manifest.id = pluginId;
    manifest.access = PluginManifest::Access{.launch = std::move(launches)};
    return manifest;
  }
  static PluginManifest tools() {
    return manifest(
        {{.id = "echo", .title = "Echo", .command = "echoes", .args = std::vector<std::string>{"-v", "a b"}},
         {.id = "wait", .title = "Wait", .command = "waits"},
         {.id = "script", .title = "Script", .command = "echoes", .requiredProgram = "python9"},
         {.id = "gone", .title = "Gone", .command = "no-such-tool"}});
  }

  kit::ProcessStartResult start(const std::string& launch, std::optional<std::string> cwd = std::nullopt,
                                const std::string& plugin = pluginId) {
    return table->start({launch, std::move(cwd)}, plugin, tools(), link.host);
  }
  // What start throws; "started" when it does not.
  std::string refusal(const std::string& launch, const std::string& plugin = pluginId) {
    try {
      start(launch, std::nullopt, plugin);
    } catch (const kit::RPCError& error) {
      return error.message();
    }
    return "started";
  }
};

TEST(PluginLaunches, StartsOnlyDeclaredProgramsThatAreThere) {
  Launches launches;
  EXPECT_EQ(launches.refusal("rm"), "denied: rm isn't one of the programs plugin.json declares (access.launch)");
  EXPECT_EQ(launches.refusal("script"), "not installed: python9");
  EXPECT_EQ(launches.refusal("gone"), "not installed: no-such-tool");
  EXPECT_TRUE(launches.log->values().empty());
  // None of them used a handle up.
  EXPECT_EQ(launches.start("wait").handle, 1);
}

TEST(PluginLaunches, AProgramGetsTheDeclaredArgumentsAndReportsToItsPlugin) {
  Launches launches;
  const kit::ProcessStartResult started = launches.start("echo", launches.folder.path());
  const std::string folder = std::filesystem::canonical(launches.folder.path()).string();
  EXPECT_EQ(started.handle, 1);
  EXPECT_EQ(started.command, launches.folder / "bin/echoes");
  EXPECT_EQ(started.cwd, folder);
  EXPECT_FALSE(started.sorvenixMCP.has_value());

  EXPECT_EQ(launches.link.exitStatus(1), 3);
  EXPECT_EQ(launches.link.lines(1), (std::vector<std::string>{"args: -v a b", "cwd: " + folder}));
  ASSERT_TRUE(launches.log->waitForCount(2));
  // The start is logged once the program runs, so a line it writes at once
  // to standard error may come first.
  std::vector<std::string> logged = launches.log->values();
  std::sort(logged.begin(), logged.end());
  EXPECT_EQ(logged,
            (std::vector<std::string>{
                "[com.example.tools \u203A echo] oops",
                "plugin com.example.tools started echo: " + launches.folder / "bin/echoes" + " -v a b in " + folder}));
  EXPECT_EQ(launches.table->program(1, pluginId), nullptr);
}

TEST(PluginLaunches, AFolderThatIsNoFolderMeansHome) {
  Launches launches;
  sorvenix::testing::ScopedEnv env;
  const std::string home = launches.folder.folder("home");
  launches.folder.folder("home/projects");
  env.set("HOME", home);
  struct Case {
    std::optional<std::string> cwd;
    std::string used;
  };
  const Case cases[] = {
      {std::nullopt, home},
      {launches.folder / "missing", home},
      {launches.folder / "bin/echoes", home},
      {"~/projects/", home + "/projects"},
      {"~", home},
  };
  for (const Case& c : cases) {
    const kit::ProcessStartResult started = launches.start("echo", c.cwd);
    EXPECT_EQ(started.cwd, std::filesystem::canonical(c.used).string()) << c.cwd.value_or("(none)");
    EXPECT_EQ(launches.link.exitStatus(started.handle), 3);
  }
}

// The folder the plug-in names is checked, resolved, against the host's
// rule; a refused one, and any folder without a rule, means the home folder.
TEST(PluginLaunches, AFolderTheRuleRefusesMeansHome) {
  Launches launches;
  sorvenix::testing::ScopedEnv env;
  const std::string home = launches.folder.folder("home");
  env.set("HOME", home);
  const std::string allowed = std::filesystem::canonical(launches.folder.folder("allowed")).string();
  const std::string refused = launches.folder.folder("refused");
  std::filesystem::create_symlink(refused, launches.folder / "link");
  std::vector<std::string> asked;
  launches.mayWorkIn = [&](const std::string& plugin, const std::string& folder) {
    EXPECT_EQ(plugin, pluginId);
    asked.push_back(folder);
    return folder == allowed;
  };
  EXPECT_EQ(launches.start("echo", allowed).cwd, allowed);
  EXPECT_EQ(launches.start("echo", refused).cwd, home);
  EXPECT_EQ(launches.start("echo", launches.folder / "link").cwd, home);
  EXPECT_EQ(asked.back(), std::filesystem::canonical(refused).string()) << "the rule sees where a link leads";

  PluginLaunches::Options bare;
  bare.environment = [&]() -> const LoginEnvironment::Environment& { return launches.environment; };
  const auto ruleless = PluginLaunches::make(bare);
  EXPECT_EQ(ruleless->start({"echo", allowed}, pluginId, Launches::tools(), launches.link.host).cwd, home);
}

// A home folder that is itself a plug-in's project (its plugin.json, its
// Makefile) is no place for a program either: it runs in "/" then.
TEST(PluginLaunches, AHomeFolderInAPluginsProjectMeansTheRoot) {
  Launches launches;
  sorvenix::testing::ScopedEnv env;
  const std::string home = launches.folder.folder("home");
  launches.folder.write("home/plugin.json", "{}");
  env.set("HOME", home + "/src");
  launches.folder.folder("home/src");
  EXPECT_EQ(launches.start("echo", std::nullopt).cwd, "/");
}

// The folder the plug-in came in, and every folder below it, is refused
// outright, by its real path, whatever the host's rule says; a home folder
// in it means the root. The folder above is the rule's to judge.
TEST(PluginLaunches, AStartInTheFolderThePluginCameFromIsRefused) {
  Launches launches;
  sorvenix::testing::ScopedEnv env;
  const std::string download = std::filesystem::canonical(launches.folder.folder("Downloads/pkg")).string();
  const std::string docs = launches.folder.folder("Downloads/pkg/docs");
  launches.folder.link("to-docs", docs);
  launches.origin = download;
  const std::string home = launches.folder.folder("home");
  env.set("HOME", home);
  const std::string refused = ", where the plugin came from: no program of it works there";
  for (const std::string& asked : {download, docs, launches.folder / "to-docs", download + "/../pkg/docs/."}) {
    std::string outcome;
    try {
      launches.start("echo", asked);
    } catch (const kit::RPCError& error) {
      outcome = error.message();
    }
    const std::string real = std::filesystem::canonical(asked).string();
    EXPECT_EQ(outcome, "denied: " + real + " lies in " + download + refused) << asked;
  }
  const std::string above = std::filesystem::canonical(launches.folder / "Downloads").string();
  EXPECT_EQ(launches.start("echo", above).cwd, above);
  launches.folder.folder("Downloads/pkg-other");
  EXPECT_EQ(launches.start("echo", download + "-other").cwd, download + "-other")
      << "a folder whose name only begins like it lies not below it";

  env.set("HOME", docs);
  EXPECT_EQ(launches.start("echo", std::nullopt).cwd, "/");
}

TEST(PluginLaunches, AtMostFourProgramsPerPluginEvenWhenStartedTogether) {
  Launches launches;
  std::atomic<int> started{0};
  std::vector<std::string> refusals(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      refusals[i] = launches.refusal("wait");
      if (refusals[i] == "started") ++started;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(started.load(), 4);
  for (const std::string& refusal : refusals) {
    if (refusal != "started") {
      EXPECT_EQ(refusal, "denied: 4 programs are running for this plugin already");
    }
  }
  // Another plug-in has slots of its own.
  EXPECT_EQ(launches.start("wait", std::nullopt, "com.example.other").handle, 5);

  // One ends: its slot is free, and the next program gets a new handle.
  launches.table->program(2, pluginId)->stop(std::chrono::seconds(5));
  EXPECT_EQ(launches.link.exitStatus(2), 0);
  ASSERT_TRUE(testing::eventually([&] { return launches.table->program(2, pluginId) == nullptr; }));
  EXPECT_EQ(launches.start("wait").handle, 6);
  EXPECT_EQ(launches.refusal("wait"), "denied: 4 programs are running for this plugin already");

  launches.table->end(pluginId);
  launches.table->end("com.example.other");
}

TEST(PluginLaunches, EndingAPluginStopsItsProgramsOnly) {
  Launches launches;
  std::vector<std::int64_t> ended;
  std::mutex mutex;
  launches.table->setLaunchEnded([&](std::int64_t handle) {
    std::lock_guard lock(mutex);
    ended.push_back(handle);
  });
  const auto first = launches.start("wait").handle;
  const auto second = launches.start("wait").handle;
  const auto other = launches.start("wait", std::nullopt, "com.example.other").handle;

  launches.table->end(pluginId);
  EXPECT_EQ(launches.table->program(first, pluginId), nullptr);
  EXPECT_EQ(launches.table->program(second, pluginId), nullptr);
  // Their input closed at once, and cat ends then: no signal was needed.
  EXPECT_EQ(launches.link.exitStatus(first), 0);
  EXPECT_EQ(launches.link.exitStatus(second), 0);
  ASSERT_NE(launches.table->program(other, "com.example.other"), nullptr);
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return ended.size() == 2;
  }));
  launches.table->end("com.example.other");
  EXPECT_EQ(launches.link.exitStatus(other), 0);
  // Its end is told too, on the exit queue: waited for, since the callback
  // fills what this test lets go of when it ends.
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return ended.size() == 3;
  }));
  EXPECT_EQ(ended.back(), other);
}

TEST(PluginLaunches, TheMCPServerOfTheLaunchElseTheSharedOne) {
  Launches launches;
  const kit::MCPServerSpec shared{"sorvenix", "/usr/bin/sorvenix-cli", {"mcp"}};
  const kit::MCPServerSpec own{"sorvenix", "/usr/bin/sorvenix-cli", {"mcp", "--token", "t"}};
  launches.table->setSorvenixMCP(shared);
  launches.table->setSorvenixMCPForLaunch([&](std::int64_t handle, const std::string& plugin) {
    return handle == 1 && plugin == pluginId ? std::optional(own) : std::nullopt;
  });
  EXPECT_EQ(launches.start("echo").sorvenixMCP, own);
  EXPECT_EQ(launches.start("echo").sorvenixMCP, shared);
  EXPECT_EQ(launches.link.exitStatus(2), 3);
}

// A launch's MCP server is made before its program runs, so that its end,
// however soon, is told after it: a session token made for the launch never
// outlives the program. A program that cannot start is told ended as well.
TEST(PluginLaunches, ALaunchIsToldEndedAfterItsMCPServerWasMade) {
  Launches launches;
  ::chmod(launches.folder.write("bin/broken", "#!/no/such/interpreter\n").c_str(), 0755);
  std::mutex mutex;
  std::vector<std::string> events;
  const auto note = [&](const std::string& event) {
    std::lock_guard lock(mutex);
    events.push_back(event);
  };
  launches.table->setSorvenixMCPForLaunch([&](std::int64_t handle, const std::string&) {
    // Slower than a program that ends at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    note("made " + std::to_string(handle));
    return std::optional<kit::MCPServerSpec>();
  });
  launches.table->setLaunchEnded([&](std::int64_t handle) { note("ended " + std::to_string(handle)); });

  const PluginManifest broken = Launches::manifest({{.id = "broken", .title = "Broken", .command = "broken"}});
  EXPECT_THROW(launches.table->start({"broken", std::nullopt}, pluginId, broken, launches.link.host), kit::RPCError);
  EXPECT_EQ(launches.start("echo").handle, 2);
  ASSERT_TRUE(testing::eventually([&] {
    std::lock_guard lock(mutex);
    return events.size() == 4;
  }));
  EXPECT_EQ(events, (std::vector<std::string>{"made 1", "ended 1", "made 2", "ended 2"}));
}

TEST(PluginLaunches, LaunchablesTellWhereEachProgramWouldStart) {
  Launches launches;
  const auto listed = launches.table->launchables(Launches::tools());
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].path, launches.folder / "bin/echoes");
  EXPECT_EQ(listed[1].path, launches.folder / "bin/waits");
  EXPECT_EQ(listed[2].path, std::nullopt);  // its command is there, what it requires is not
  EXPECT_EQ(listed[3].path, std::nullopt);
  EXPECT_TRUE(launches.table->launchables(Launches::manifest({})).empty());
  EXPECT_TRUE(launches.table->launchables(PluginManifest{}).empty());
}

// The plug-in's messages, over a real conversation.
TEST(PluginLaunches, APluginStartsWritesToAndStopsItsPrograms) {
  Launches launches;
  launches.table->serve(*launches.link.host, pluginId, Launches::tools());
  launches.link.host->start();
  kit::RPCConnection& plugin = *launches.link.plugin;

  const auto started =
      plugin.request<kit::ProcessStartResult>(protocol::processStart, kit::ProcessStartParams{"wait", std::nullopt});
  EXPECT_EQ(started.handle, 1);
  plugin.notify(protocol::processWrite, kit::ProcessWriteParams{started.handle, "one\ntw"});
  plugin.notify(protocol::processWrite, kit::ProcessWriteParams{started.handle, "o\n"});
  ASSERT_TRUE(launches.link.waitForLines(1, 2));
  EXPECT_EQ(launches.link.lines(1), (std::vector<std::string>{"one", "two"}));

  // Handles that are not its running programs change nothing.
  plugin.notify(protocol::processStop, kit::ProcessHandleParams{7});
  plugin.notify(protocol::processWrite, kit::ProcessWriteParams{7, "x\n"});
  plugin.notify(protocol::processStop, boost::json::value("no params"));
  try {
    plugin.request<kit::ProcessStartResult>(protocol::processStart,
                                            boost::json::value(boost::json::object{{"cwd", "/"}}));
    ADD_FAILURE() << "started without a launch";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.message(), "invalid params: launch: expected a string, found nothing");
  }
  try {
    plugin.request<kit::ProcessStartResult>(protocol::processStart, kit::ProcessStartParams{"rm", std::nullopt});
    ADD_FAILURE() << "started an undeclared program";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.code(), -32003);
  }
  ASSERT_NE(launches.table->program(1, pluginId), nullptr);

  plugin.notify(protocol::processStop, kit::ProcessHandleParams{started.handle});
  EXPECT_EQ(launches.link.exitStatus(1), 0);
}

// Writes to a program that does not read fill that program's queue only:
// the plug-in's later messages are still served.
TEST(PluginLaunches, AProgramThatDoesNotReadHoldsUpNothing) {
  Launches launches;
  writeScript(launches.folder, "bin/deaf", "exec sleep 1000");
  const PluginManifest manifest = Launches::manifest(
      {{.id = "deaf", .title = "Deaf", .command = "deaf"}, {.id = "wait", .title = "Wait", .command = "waits"}});
  launches.table->serve(*launches.link.host, pluginId, manifest);
  launches.link.host->start();
  kit::RPCConnection& plugin = *launches.link.plugin;
  const auto deaf =
      plugin.request<kit::ProcessStartResult>(protocol::processStart, kit::ProcessStartParams{"deaf", std::nullopt});
  const auto reading =
      plugin.request<kit::ProcessStartResult>(protocol::processStart, kit::ProcessStartParams{"wait", std::nullopt});
  const std::string chunk(256 << 10, 'x');
  for (int i = 0; i < 16; ++i) plugin.notify(protocol::processWrite, kit::ProcessWriteParams{deaf.handle, chunk});
  plugin.notify(protocol::processWrite, kit::ProcessWriteParams{reading.handle, "served\n"});
  ASSERT_TRUE(launches.link.waitForLines(reading.handle, 1));
  EXPECT_EQ(launches.link.lines(reading.handle), std::vector<std::string>{"served"});
  launches.table->end(pluginId);
  EXPECT_EQ(launches.link.exitStatus(deaf.handle), 143);
}

TEST(PluginLaunches, APluginCannotReachAnotherPluginsPrograms) {
  Launches launches;
  PluginLink intruder;
  launches.table->serve(*intruder.host, "com.example.intruder", Launches::tools());
  intruder.host->start();
  const auto started = launches.start("wait");
  intruder.plugin->notify(protocol::processWrite, kit::ProcessWriteParams{started.handle, "hijacked\n"});
  intruder.plugin->notify(protocol::processStop, kit::ProcessHandleParams{started.handle});
  // Ordered behind both notifications on the host's queue.
  intruder.plugin->request<kit::ProcessStartResult>(protocol::processStart,
                                                    kit::ProcessStartParams{"echo", std::nullopt});

  ASSERT_NE(launches.table->program(started.handle, pluginId), nullptr);
  launches.table->program(started.handle, pluginId)->write("own\n");
  launches.table->end(pluginId);
  EXPECT_EQ(launches.link.exitStatus(started.handle), 0);
  EXPECT_EQ(launches.link.lines(started.handle), std::vector<std::string>{"own"});
}

}  // namespace
}  // namespace sorvenix::host
