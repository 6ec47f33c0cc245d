// Plug-in processes driven for real: test-plugin started by the host (through
// the sandbox launcher where the kernel allows it), the handshake, exits,
// stops, masking, indexer deliveries, refreshes and changes on disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "HostFixtures.hpp"
#include "Platform/Dispatch/RuntimeThread.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host::testing {
namespace {

using namespace std::chrono_literals;

// The text of "items.text" from an indexer test-plugin: what it has seen.
std::string seen(const std::shared_ptr<PluginProcess>& process) {
  return process->connection()
      ->request<kit::HostTextResult>(kit::PluginProtocol::itemsText, kit::ItemParams{"x"},
                                     kit::RPCConnection::Seconds(10))
      .text;
}

std::string settingsJSON(const std::string& pairs) { return R"(,"settings":[)" + pairs + "]"; }

// Lines traced for every plug-in. Shared with the host's trace callback,
// which connections may still call after the test has ended.
struct Traced {
  std::mutex mutex;
  std::vector<std::string> lines;
};

class HostProcessTest : public HostTest {
 protected:
  void traceAll(const std::shared_ptr<PluginHost>& host) {
    host->trace = [traced = traced_](const std::string& id, const std::string& line) {
      std::lock_guard guard(traced->mutex);
      traced->lines.push_back(id + " " + line);
    };
  }
  std::vector<std::string> traced() {
    std::lock_guard guard(traced_->mutex);
    return traced_->lines;
  }
  std::size_t tracedCount(const std::string& part) {
    const auto lines = traced();
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

  std::shared_ptr<Traced> traced_ = std::make_shared<Traced>();
};

// What the bodies of withRunning hand back. Shared with them: the start
// thread that calls them goes on after the last one has signalled, and may
// still be inside a body when the test has ended.
struct Bodies {
  std::mutex mutex;
  std::vector<std::pair<int, std::shared_ptr<PluginProcess>>> called;  // caller, process
  std::promise<void> both;
};

TEST_F(HostProcessTest, TwoCallersGetOneProcessAndOneHandshake) {
  runnable("com.example.t");
  const auto host = create();
  traceAll(host);
  const InstalledPlugin plugin = installed("com.example.t");
  const auto shared = std::make_shared<Bodies>();
  for (int caller = 1; caller <= 2; ++caller) {
    host->withRunning(plugin, [shared, caller](std::shared_ptr<PluginProcess> process) {
      std::lock_guard guard(shared->mutex);
      shared->called.emplace_back(caller, process);
      if (shared->called.size() < 2) return;
      shared->both.set_value();
      // The start thread lingers, the lock still held, while the test goes
      // on and ends, as it may on a loaded machine: what the body touches
      // must outlive the test.
      std::this_thread::sleep_for(100ms);
    });
  }
  ASSERT_EQ(shared->both.get_future().wait_for(20s), std::future_status::ready);
  // Complete once `both` is set, and never written again.
  const auto& bodies = shared->called;
  ASSERT_TRUE(bodies[0].second);
  EXPECT_EQ(bodies[0].first, 1);
  EXPECT_EQ(bodies[1].first, 2);
  EXPECT_EQ(bodies[0].second, bodies[1].second);
  EXPECT_EQ(tracedCount("\"method\":\"initialize\""), 1u);
  EXPECT_EQ(log_.count([](const std::string& l) { return l.starts_with("plugin com.example.t started (pid "); }), 1u);
  EXPECT_TRUE(host->isRunning("com.example.t"));
  EXPECT_EQ(running(*host, plugin), bodies[0].second);  // a live process is handed over at once
}

TEST_F(HostProcessTest, APluginWhoseSignatureFailsIsNotStartedAndTheLogSaysWhy) {
  std::filesystem::remove(runnable("com.example.t") + ".sig");
  const auto host = create();
  EXPECT_FALSE(running(*host, installed("com.example.t")));
  EXPECT_EQ(log_.count(
                [](const std::string& l) { return l.starts_with("plugin com.example.t can't run: Invalid plugin: "); }),
            1u);
  EXPECT_FALSE(host->isRunning("com.example.t"));
}

// The sandbox launcher that will not run a plug-in ends with its status and
// one line saying why; the host's log says so as the signature check would.
TEST_F(HostProcessTest, ALauncherThatRefusesIsReportedWithItsReason) {
  const std::string folder = bundle("com.example.s.sorvenixplugin", pluginJSON("com.example.s", "", "bin/plugin"));
  installProgram(folder + "/bin/plugin", "com.example.s");
  struct Case {
    std::string launcher;  // the body of the stand-in launcher
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"echo 'sorvenix-sandbox: not sandboxed: the kernel offers no Landlock: Function not implemented' >&2; exit 121",
       "plugin com.example.s can't run: Not sandboxed: the kernel offers no Landlock: Function not implemented"},
      {"echo \"sorvenix-sandbox: can't make the container /c: Permission denied\" >&2; exit 122",
       "plugin com.example.s can't run: Couldn't start the plugin: com.example.s: can't make the container /c: "
       "Permission denied"},
      // Not the launcher's words, or not its status: nothing more is known.
      {"echo 'not sandboxed: maybe' >&2; exit 121", "plugin com.example.s didn't initialize"},
      {"echo 'sorvenix-sandbox: not sandboxed: maybe' >&2; exit 3", "plugin com.example.s didn't initialize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launcher);
    LogLines log;
    const auto host = PluginHost::create(plugins_, std::nullopt, nullptr, nullptr, "1.2.0", "en", log.sink());
    host->sandboxLauncher = folder_.write("launcher", "#!/bin/sh\n" + c.launcher + "\n");
    ::chmod(host->sandboxLauncher.c_str(), 0755);
    const std::optional<InstalledPlugin> plugin = host->plugin("com.example.s");
    ASSERT_TRUE(plugin);
    EXPECT_FALSE(running(*host, *plugin));
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), c.logged), 1) << ::testing::PrintToString(lines);
    host->stopAll(1);
  }
}

// Out of threads (a plug-in's processes may have used them all up), a start
// fails with an error in the log, and the host goes on: the next start works.
TEST_F(HostProcessTest, AStartThatGetsNoThreadFailsAndTheHostGoesOn) {
  runnable("com.example.t");
  const auto host = create();
  const InstalledPlugin plugin = installed("com.example.t");
  // The thread that reads the plug-in's standard error is refused.
  platform::refuseThreadStarts(1, "sorvenix.plugin.err");
  EXPECT_FALSE(running(*host, plugin));
  platform::refuseThreadStarts(0);
  EXPECT_TRUE(log_.contains(
      "plugin com.example.t can't run: Couldn't start the plugin: com.example.t: Resource temporarily unavailable"))
      << ::testing::PrintToString(log_.lines());
  EXPECT_TRUE(running(*host, plugin));
}

TEST_F(HostProcessTest, APluginThatNeverAnswersTheHandshakeIsKilledAndEveryWaiterGetsNothing) {
  runnable("com.example.mute", "", "/usr/bin/sort");  // reads until its input ends, says nothing
  const auto host = create();
  host->initializeTimeout = 0.5;
  const InstalledPlugin plugin = installed("com.example.mute");
  std::atomic<int> calls{0};
  std::promise<void> both;
  for (int caller = 0; caller < 2; ++caller) {
    host->withRunning(plugin, [&](std::shared_ptr<PluginProcess> process) {
      EXPECT_FALSE(process);
      if (++calls == 2) both.set_value();
    });
  }
  ASSERT_EQ(both.get_future().wait_for(20s), std::future_status::ready);
  EXPECT_EQ(log_.count([](const std::string& l) { return l == "plugin com.example.mute didn't initialize"; }), 1u);
  EXPECT_TRUE(log_.waitFor("plugin com.example.mute exited (status 9)"));
}

// The raw wait status, as received: an exit with 3 is 768, a SIGKILL is 9.
TEST_F(HostProcessTest, ExitStatusesAndSignalsAreReportedOnceAsTheirWaitStatus) {
  runnable("com.example.three", settingsJSON(R"({"key":"exitAfter","type":"text","default":""})"));
  runnable("com.example.killed");
  const auto host = create();
  host->setSettings({{"exitAfter", "3"}}, "com.example.three");  // the third request ends it with 3
  const auto three = running(*host, installed("com.example.three"));
  ASSERT_TRUE(three);
  for (int request = 0; request < 3; ++request) {
    three->connection()->request(kit::PluginProtocol::refresh, kit::RefreshParams{"user"}, [](const kit::Outcome&) {});
  }
  EXPECT_TRUE(log_.waitFor("plugin com.example.three exited (status 768)"));

  const auto killed = running(*host, installed("com.example.killed"));
  ASSERT_TRUE(killed);
  killed->kill();
  EXPECT_TRUE(log_.waitFor("plugin com.example.killed exited (status 9)"));
  host->stop("com.example.killed");  // after the exit: nothing more is reported
  EXPECT_TRUE(killed->waitForExit(5s));
  EXPECT_EQ(log_.count([](const std::string& l) { return l.find(" exited (status ") != std::string::npos; }), 2u);
}

// A plug-in that outlives its host and asks it for copies is told its
// params cannot be taken, as a request that does not decode is.
TEST_F(HostProcessTest, HostCopyAfterTheHostIsGoneIsInvalidParams) {
  if (!sandboxed()) GTEST_SKIP() << "plug-ins ask the host for copies only in a sandbox, which needs Landlock";
  runnable("com.example.copier", settingsJSON(R"({"key":"copy","type":"text","default":""})"));
  auto host = create();
  host->setSettings({{"copy", folder_ / "data/a.txt"}}, "com.example.copier");
  const auto process = running(*host, installed("com.example.copier"));
  ASSERT_TRUE(process);
  host.reset();
  host_.reset();  // the process is not stopped: it lives on, its host gone

  std::promise<kit::Outcome> answered;
  process->connection()->request(kit::PluginProtocol::query, kit::QueryParams{"copy", 10},
                                 [&answered](kit::Outcome outcome) { answered.set_value(std::move(outcome)); });
  auto answer = answered.get_future();
  ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
  const kit::Outcome outcome = answer.get();
  ASSERT_TRUE(outcome.isSuccess());
  const auto result = kit::decode<kit::QueryResult>(*outcome.result());
  ASSERT_EQ(result.items.size(), 1u);
  ASSERT_TRUE(result.items.front().answer);
  EXPECT_EQ(result.items.front().answer->title, "failed: -32602 invalid params: host.copy");
  process->kill();
}

TEST_F(HostProcessTest, AStoppedPluginIsForgottenAtOnceAndEndsPolitely) {
  runnable("com.example.polite");
  const auto host = create();
  const auto polite = running(*host, installed("com.example.polite"));
  ASSERT_TRUE(polite);
  host->stop("com.example.polite");
  EXPECT_FALSE(host->isRunning("com.example.polite"));
  EXPECT_TRUE(log_.waitFor("plugin com.example.polite exited (status 0)"));
  EXPECT_EQ(log_.count([](const std::string& l) { return l.starts_with("plugin com.example.polite exited"); }), 1u);
}

TEST(PluginProcessTest, AProcessThatIgnoresShutdownIsKilledAfterTheGrace) {
  const PluginManifest manifest{.id = "com.example.deaf"};
  const auto process = PluginProcess::start(manifest, {.program = "/usr/bin/sleep", .arguments = {"1000"}}, nullptr);
  std::promise<int> exit;
  process->setOnExit([&exit](int status) { exit.set_value(status); });
  process->connection()->start();
  process->stop(0.2);  // "shutdown" goes unanswered for its 2 s, then 0.2 s of grace
  auto status = exit.get_future();
  ASSERT_EQ(status.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(status.get(), 9);
  EXPECT_TRUE(process->exited());
  process->stop(0.2);  // nothing left to stop
}

// Whether process `pid` has ended (a zombie nobody reaped counts as ended).
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t afterName = line.rfind(')');
  return afterName == std::string::npos || line.substr(afterName + 2, 1) == "Z";
}

// A plug-in leads a process group of its own: its kill(0) cannot reach the
// host, and killing it ends what it started as well.
TEST(PluginProcessTest, KillingAPluginEndsItsProcessGroup) {
  const PluginManifest manifest{.id = "com.example.parent"};
  std::promise<pid_t> started;
  const auto process = PluginProcess::start(
      manifest, {.program = "/bin/sh", .arguments = {"-c", "sleep 1000 & echo $! >&2; wait"}},
      [&started, once = std::make_shared<std::once_flag>()](const std::string& line) {
        std::call_once(*once, [&] { started.set_value(std::stoi(line.substr(line.find(' ') + 1))); });
      });
  auto child = started.get_future();
  ASSERT_EQ(child.wait_for(20s), std::future_status::ready);
  const pid_t sleeper = child.get();
  EXPECT_EQ(getpgid(process->pid()), process->pid());
  EXPECT_EQ(getpgid(sleeper), process->pid());
  EXPECT_NE(getpgrp(), process->pid());

  process->kill();
  EXPECT_TRUE(process->waitForExit(20s));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!ended(sleeper) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ended(sleeper));
  if (!ended(sleeper)) ::kill(sleeper, SIGKILL);
}

// The pipes this process has open, by descriptor.
std::set<std::string> openPipes() {
  std::set<std::string> pipes;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (target.starts_with("pipe:")) pipes.insert(entry.path().filename().string() + " " + target);
  }
  return pipes;
}

TEST(PluginProcessTest, AProgramThatCannotStartLeavesNothingBehind) {
  const PluginManifest manifest{.id = "com.example.none"};
  const std::set<std::string> before = openPipes();
  try {
    PluginProcess::start(manifest, {.program = "/nonexistent/program"}, nullptr);
    FAIL() << "started";
  } catch (const PluginError& error) {
    EXPECT_STREQ(error.what(), "Couldn't start the plugin: com.example.none: No such file or directory");
  }
  for (const std::string& pipe : openPipes()) EXPECT_TRUE(before.contains(pipe)) << pipe;
}

TEST_F(HostProcessTest, StandardErrorIsLoggedLineByLineWithSecretsMasked) {
  runnable("com.example.t", settingsJSON(R"({"key":"stderr","type":"text"},{"key":"token","type":"secret"},)"
                                         R"({"key":"pin","type":"secret"})"));
  const auto host = create();
  traceAll(host);
  host->setSettings({{"stderr", "a\n\ntoken h\"un\\ter2 pin 123"}, {"token", "h\"un\\ter2"}, {"pin", "123"}},
                    "com.example.t");
  ASSERT_TRUE(running(*host, installed("com.example.t")));
  EXPECT_TRUE(log_.waitFor("[com.example.t] token \u2022\u2022\u2022 pin 123"));
  EXPECT_TRUE(log_.contains("[com.example.t] a"));
  EXPECT_TRUE(log_.contains("[com.example.t] "));
  for (const std::string& line : traced()) {
    EXPECT_EQ(line.find("un\\\\ter2"), std::string::npos) << line;  // as JSON writes it
    EXPECT_EQ(line.find("un\\ter2"), std::string::npos) << line;
  }
  EXPECT_GT(tracedCount("token \u2022\u2022\u2022 pin 123"), 0u);  // the initialize params, masked
}

// A plug-in that floods the log gets a second's worth of lines in, and one
// line for the rest, once its second is over.
TEST_F(HostProcessTest, ALogFloodIsCutToItsRateWithOneLineCountingTheRest) {
  runnable("com.example.t");
  const auto host = create();
  const auto process = running(*host, installed("com.example.t"));
  ASSERT_TRUE(process);
  process->connection()->request<kit::QueryResult>(kit::PluginProtocol::query,
                                                   kit::QueryParams{.text = "log 500", .limit = 1},
                                                   kit::RPCConnection::Seconds(30));
  const auto isDropCount = [](const std::string& line) { return line.find("log messages dropped") != std::string::npos; };
  ASSERT_TRUE(log_.waitFor(isDropCount));
  const auto isLine = [](const std::string& line) { return line.starts_with("[com.example.t] info: line "); };
  EXPECT_EQ(log_.count(isLine), 100u);
  EXPECT_TRUE(log_.contains("[com.example.t] info: line 100"));
  EXPECT_TRUE(log_.contains("[com.example.t] 400 log messages dropped (more than 100 a second)"));
  EXPECT_EQ(log_.count(isDropCount), 1u);

  // Once the count is told, the next second has room again.
  process->connection()->request<kit::QueryResult>(kit::PluginProtocol::query,
                                                   kit::QueryParams{.text = "log 1", .limit = 1},
                                                   kit::RPCConnection::Seconds(30));
  const auto isFirst = [](const std::string& line) { return line == "[com.example.t] info: line 1"; };
  for (int tries = 0; tries < 200 && log_.count(isFirst) < 2; ++tries) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(log_.count(isFirst), 2u);
}

TEST(SecretMaskingTest, ValuesOfFourOrMoreCharactersAreMaskedRawAndEscaped) {
  const struct {
    std::string text;
    std::vector<std::string> secrets;
    std::string masked;
  } cases[] = {
      {"key abcd here", {"abcd"}, "key \u2022\u2022\u2022 here"},
      {"key abc here", {"abc"}, "key abc here"},
      {"é日本語 twice é日本語", {"é日本語"}, "\u2022\u2022\u2022 twice \u2022\u2022\u2022"},
      {R"({"v":"a\"b\\c"})",
       {"a\"b\\c"},
       R"({"v":")"
       "\u2022\u2022\u2022"
       R"("})"},
      {"a\"b\\c raw", {"a\"b\\c"}, "\u2022\u2022\u2022 raw"},
      {"none", {}, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(maskSecrets(c.text, c.secrets), c.masked) << c.text;
}

TEST_F(HostProcessTest, NoDescriptorOfTheHostReachesThePlugin) {
  runnable("com.example.t");
  const std::string marker = folder_.write("marker.log", "open in the host");
  const int leaky = open(marker.c_str(), O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(leaky, 0);
  const auto host = create();
  const auto process = running(*host, installed("com.example.t"));
  ASSERT_TRUE(process);
  const std::string fds = "/proc/" + std::to_string(process->pid()) + "/fd";
  std::vector<std::string> targets;
  for (const auto& entry : std::filesystem::directory_iterator(fds)) {
    std::error_code error;
    targets.push_back(std::filesystem::read_symlink(entry.path(), error).string());
  }
  close(leaky);
  EXPECT_FALSE(targets.empty());
  for (const std::string& target : targets) {
    EXPECT_EQ(target.find("marker.log"), std::string::npos);
    EXPECT_EQ(target.find(std::filesystem::path(SORVENIX_TEST_PLUGIN).filename().string() + ".sig"), std::string::npos);
  }
}

TEST_F(HostProcessTest, AnIndexerHearsInitialFirstAndResyncOnLaterStarts) {
  runnable("com.example.ix", R"(,"indexer":{"kinds":["txt"]},"access":{"read":["~"]})" +
                                 settingsJSON(R"({"key":"indexer","type":"bool","default":"true"})"));
  const auto host = create();
  host->setSettings({{"indexer", "true"}}, "com.example.ix");
  const InstalledPlugin plugin = installed("com.example.ix");
  const auto first = running(*host, plugin);
  ASSERT_TRUE(first);
  EXPECT_EQ(seen(first), "initial\n");
  EXPECT_TRUE(host->state().initialized->contains("com.example.ix"));
  host->stop("com.example.ix");
  ASSERT_TRUE(first->waitForExit(10s));
  const auto second = running(*host, plugin);
  ASSERT_TRUE(second);
  EXPECT_EQ(seen(second), "resync start\n");
}

TEST_F(HostProcessTest, ARunningPluginChangedOnDiskIsStopped) {
  const std::string rebuilt = runnable("com.example.rebuilt");
  runnable("com.example.deleted");
  runnable("com.example.same");
  const auto host = create();
  for (const char* id : {"com.example.rebuilt", "com.example.deleted", "com.example.same"}) {
    ASSERT_TRUE(running(*host, installed(id)));
  }
  installProgram(rebuilt + ".new", "com.example.rebuilt", sandboxed());
  std::filesystem::rename(rebuilt + ".new", rebuilt);
  std::filesystem::rename(rebuilt + ".new.sig", rebuilt + ".sig");
  const auto deleted = host->plugin("com.example.deleted")->bundle;
  std::filesystem::remove_all(deleted);
  host->reload();
  EXPECT_TRUE(log_.contains("plugin com.example.rebuilt changed on disk: stopping the running one"));
  EXPECT_TRUE(log_.contains("plugin com.example.deleted changed on disk: stopping the running one"));
  EXPECT_FALSE(log_.contains("plugin com.example.same changed on disk: stopping the running one"));
  EXPECT_FALSE(host->isRunning("com.example.rebuilt"));
  EXPECT_TRUE(host->isRunning("com.example.same"));
}

TEST_F(HostProcessTest, ABurstOfSettingsChangesGivesOneRefresh) {
  runnable("com.example.r", R"(,"refresh":{"every":3600})" + settingsJSON(R"({"key":"city","type":"text"})"));
  const auto host = create();
  traceAll(host);
  host->settingsRefreshDelay = 0.3;
  for (const char* city : {"Bern", "Basel", "Chur"}) host->setSettings({{"city", city}}, "com.example.r");
  ASSERT_TRUE(log_.waitFor([](const std::string& l) { return l.starts_with("plugin com.example.r started"); }));
  for (int i = 0; i < 200 && !host->lastRefreshed("com.example.r"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(host->lastRefreshed("com.example.r"));
  std::this_thread::sleep_for(600ms);  // past every deadline a replaced refresh had
  EXPECT_EQ(tracedCount("\"method\":\"refresh\""), 1u);
  EXPECT_EQ(tracedCount("\"reason\":\"settings\""), 1u);
  EXPECT_EQ(tracedCount("\"city\":\"Chur\""), 1u);  // the one initialize, with the last value
}

TEST_F(HostProcessTest, RefreshNowOfAPluginThatIsOffOrHasNoRefresh) {
  runnable("com.example.r", R"(,"refresh":{"every":3600})");
  runnable("com.example.plain");
  const auto host = create();
  host->setEnabled("com.example.r", false);
  for (const char* id : {"com.example.r", "com.example.plain", "com.example.none"}) {
    std::promise<std::optional<kit::RPCError>> answer;
    host->refreshNow(id, [&](std::optional<kit::RPCError> error) { answer.set_value(error); });
    EXPECT_EQ(answer.get_future().get(), kit::RPCError::invalidParams(std::string(id) + " doesn't refresh"));
  }
  EXPECT_FALSE(host->isRunning("com.example.r"));
}

TEST_F(HostProcessTest, AnIdlePluginIsStoppedButAnIndexerIsNot) {
  runnable("com.example.r", R"(,"refresh":{"every":3600})");
  runnable("com.example.ix", R"(,"refresh":{"every":3600},"indexer":{"kinds":["txt"]},"access":{"read":["~"]})");
  const auto host = create();
  host->idleTimeout = 0.2;
  for (const char* id : {"com.example.r", "com.example.ix"}) {
    std::promise<std::optional<kit::RPCError>> answer;
    host->refreshNow(id, [&](std::optional<kit::RPCError> error) { answer.set_value(error); });
    EXPECT_EQ(answer.get_future().get(), std::nullopt);
  }
  EXPECT_TRUE(log_.waitFor("plugin com.example.r exited (status 0)"));
  EXPECT_TRUE(host->isRunning("com.example.ix"));
}

TEST(RefreshTimingTest, TheArithmeticOfTheNextRefresh) {
  const kit::PowerParams mains{}, battery{.onBattery = true}, saving{.saveEnergy = true};
  const double now = 1'000'000;
  const struct {
    std::int64_t every;
    std::optional<double> last;
    kit::PowerParams power;
    int failures;
    PluginHost::RefreshTiming timing;
  } cases[] = {
      {3600, now - 1000, mains, 0, {2600, 360, "schedule"}},
      {3600, now - 1000, battery, 0, {9800, 1080, "schedule"}},
      {3600, now - 1000, saving, 0, {9800, 1080, "schedule"}},
      {3600, std::nullopt, mains, 0, {0, 360, "start"}},
      {3600, now - 7200, mains, 0, {0, 360, "schedule"}},
      {60, now, mains, 0, {60, 6, "schedule"}},
      {5, now - 10, mains, 0, {0, 1, "schedule"}},
      // After failures the retries back off, doubling, never past the interval.
      {3600, now - 7200, mains, 1, {60, 360, "schedule"}},
      {3600, std::nullopt, mains, 3, {240, 360, "start"}},
      {3600, now - 7200, mains, 9, {3600, 360, "schedule"}},
      {3600, now - 100, mains, 1, {3500, 360, "schedule"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PluginHost::refreshTiming(c.every, c.last, now, c.power, c.failures), c.timing)
        << c.every << " " << c.last.value_or(-1) << " " << c.failures;
  }
}

}  // namespace
}  // namespace sorvenix::host::testing
