// sorvenixd as a program, without a session bus: one copy per user and
// application, a stop by signal that leaves nothing running, the index saved
// and no process id in the lock file, the README's stop line, and a next
// start that recovers after a copy was killed while it scanned or saved.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "DaemonFixture.hpp"
#include "Support/ForeignNames.hpp"
#include "Support/ShellCommand.hpp"

namespace sorvenix::daemon::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class DaemonProgram : public DaemonTest {};

// Whether a process with this id is still there (a zombie counts as gone).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The process ids of the "plugin <id> started (pid N)" lines.
std::vector<pid_t> pluginPids(const std::string& log) {
  std::vector<pid_t> pids;
  const std::regex started(R"(plugin \S+ started \(pid (\d+)\))");
  for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it) {
    pids.push_back(std::stoi((*it)[1]));
  }
  return pids;
}

TEST_F(DaemonProgram, OneCopyPerApplicationAndAStopThatLeavesNothingBehind) {
  home_.write("tree/docs/a.txt", "a");
  const auto first = start();
  ASSERT_TRUE(first->waitForError("listening on " + daemon_.socket())) << first->error;

  const auto second = start();
  EXPECT_EQ(second->wait(60s), 1);
  EXPECT_NE(
      second->error.find("sorvenixd: Sorvenix is already running (process " + std::to_string(first->pid()) + ")\n"),
      std::string::npos)
      << second->error;

  // Another application is another copy.
  daemon_.withoutBuiltIns("Other");
  const auto other = start({"--app", "Other", "--index", home_ / "other.bin"});
  ASSERT_TRUE(other->waitForError("listening on " + daemon_.socket("Other"))) << other->error;

  // The built-in plug-ins publish items, so they run from the start.
  for (const std::string& id : DaemonHome::builtInIds) {
    EXPECT_TRUE(first->waitForError("plugin " + id + " started")) << id;
  }
  // No Notes database, as on most machines here, is a normal condition:
  // said where it was looked for, at level info.
  EXPECT_TRUE(first->waitForError("[com.dravimo.notes] info: No Notes database at ")) << first->error;
  const std::optional<agent::AgentStatus> status = daemon_.readyStatus();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->entries, treeEntries());
  EXPECT_EQ(status->modifiers, (std::vector<std::string>{"cal", "notes", "settings"}));

  const std::vector<pid_t> plugins = pluginPids(first->error);
  EXPECT_EQ(plugins.size(), 3u);
  EXPECT_EQ(lockedBy(), first->pid());
  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(), 0) << first->error;
  EXPECT_FALSE(fs::exists(daemon_.socket()));
  // A process id left behind might name another program by the next start.
  EXPECT_EQ(TemporaryFolder::read(daemon_.lockFile()), "");
  EXPECT_NE(first->error.find("saved " + daemon_.indexFile()), std::string::npos) << first->error;
  for (const pid_t pid : plugins) EXPECT_FALSE(alive(pid)) << pid;
  EXPECT_TRUE(fs::exists(daemon_.socket("Other")));
  EXPECT_EQ(first->error.find("] error: "), std::string::npos) << first->error;
  sorvenix::testing::expectNoForeignNames({first->error});

  other->signal(SIGINT);
  EXPECT_EQ(other->wait(), 0) << other->error;
  EXPECT_FALSE(fs::exists(daemon_.socket("Other")));
}

// The README's stop line signals the process id in the lock file only while
// a copy holds the lock (-L) and only a process named sorvenixd (-x): an id
// left by a killed copy may name anything after a reboot.
TEST_F(DaemonProgram, TheStopLineSignalsOnlyARunningSorvenixd) {
  const std::string stopLine = "pkill -L -F " + sorvenix::testing::shellQuoted(daemon_.lockFile()) + " -x sorvenixd";
  daemon_.withoutBuiltIns();
  daemon_.withoutBuiltIns("Other");
  const auto other = start({"--app", "Other", "--index", home_ / "other.bin"});
  ASSERT_TRUE(other->waitForError("listening on " + daemon_.socket("Other"))) << other->error;

  // Unlocked: the id of a running sorvenixd, left as a killed copy would.
  home_.write(".local/share/Sorvenix/sorvenixd.lock", std::to_string(other->pid()) + "\n");
  EXPECT_EQ(sorvenix::testing::runShellCommand(stopLine + " 2>/dev/null").status, 1);
  {
    // Locked, by a process of another name (this test).
    auto held = InstanceLock::take(daemon_.lockFile());
    ASSERT_TRUE(std::holds_alternative<InstanceLock>(held));
    EXPECT_EQ(sorvenix::testing::runShellCommand(stopLine).status, 1);
  }
  const auto running = start();
  ASSERT_TRUE(running->waitForError("listening on " + daemon_.socket())) << running->error;
  EXPECT_EQ(sorvenix::testing::runShellCommand(stopLine).status, 0);
  EXPECT_EQ(running->wait(), 0) << running->error;
  EXPECT_EQ(TemporaryFolder::read(daemon_.lockFile()), "");
  EXPECT_EQ(sorvenix::testing::runShellCommand(stopLine + " 2>/dev/null").status, 1);

  EXPECT_TRUE(alive(other->pid()));
  other->signal(SIGTERM);
  EXPECT_EQ(other->wait(), 0) << other->error;
}

// A root that is not there, or is a file, is a mistake to say, not a tree of
// one entry to save over the index of the real one.
TEST_F(DaemonProgram, BadArgumentsAreRefusedWithTheirFaultAndTheSavedIndexKept) {
  const std::string saved = home_.write(".local/share/Sorvenix/index.bin", "the index of a real tree");
  const std::string file = home_.write("tree/a.txt", "a");
  for (const std::string& root : {home_ / "no-such-folder", file}) {
    const auto refused = daemon_.start(root);
    EXPECT_EQ(refused->wait(60s), 2) << root;
    EXPECT_NE(refused->error.find("sorvenixd: --root " + root + ": "), std::string::npos) << refused->error;
    EXPECT_EQ(TemporaryFolder::read(saved), "the index of a real tree") << root;
    EXPECT_FALSE(fs::exists(daemon_.socket())) << root;
  }
  // An index file that is a folder could never be saved: said before the scan.
  const std::string folder = home_.folder("index-folder");
  const auto noIndex = start({"--index", folder});
  EXPECT_EQ(noIndex->wait(60s), 2);
  EXPECT_EQ(noIndex->error, "sorvenixd: --index " + folder + ": Is a directory\n");
  EXPECT_FALSE(fs::exists(daemon_.socket()));
  // An option of index mode only: the usage, and the line that says so.
  const auto limit = start({"--limit", "5"});
  EXPECT_EQ(limit->wait(60s), 2);
  EXPECT_EQ(limit->error.rfind("sorvenixd: --limit is not a daemon option", 0), 0u) << limit->error;
  EXPECT_NE(limit->error.find("\nusage: sorvenixd "), std::string::npos) << limit->error;
}

TEST_F(DaemonProgram, StartsWithoutTheLibrariesOnlyLaterWorkNeeds) {
  // Document readers (poppler), the Secret Service's GLib and libcurl would
  // each add to the wait for an activating agent's first answer.
  home_.write("tree/docs/a.txt", "a");
  const auto running = start();
  ASSERT_TRUE(running->waitForError("listening on " + daemon_.socket())) << running->error;
  std::ifstream file("/proc/" + std::to_string(running->pid()) + "/maps");
  const std::string maps((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_NE(maps.find("libsystemd"), std::string::npos) << maps;
  for (const char* library : {"libpoppler", "document-readers", "libsecret", "libglib", "libcurl"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
  running->signal(SIGTERM);
  EXPECT_EQ(running->wait(), 0) << running->error;
}

// Killed while it scans or while it saves what it scanned: the socket and
// the lock stay behind, and maybe a temporary file beside the index, but
// never a damaged index. The next copy starts, and its index is the tree.
TEST_F(DaemonProgram, AfterAKillTheNextStartRecovers) {
  daemon_.withoutBuiltIns();
  for (int folder = 0; folder < 100; ++folder) {
    for (int file = 0; file < 20; ++file) {
      home_.write("tree/f" + std::to_string(folder) + "/n" + std::to_string(file), "");
    }
  }
  for (const std::string moment : {"scanning ", "scanned "}) {
    const auto killed = start({"--threads", "1", "--rebuild"});
    ASSERT_TRUE(killed->waitForError(moment)) << killed->error;
    killed->signal(SIGKILL);
    EXPECT_EQ(killed->wait(), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(daemon_.socket())) << moment;

    const auto next = start();
    ASSERT_TRUE(next->waitForError("listening on " + daemon_.socket())) << moment << next->error;
    const std::optional<agent::AgentStatus> status = daemon_.readyStatus();
    ASSERT_TRUE(status) << moment << next->error;
    EXPECT_EQ(status->entries, treeEntries()) << moment;
    next->signal(SIGTERM);
    EXPECT_EQ(next->wait(), 0) << next->error;
    EXPECT_EQ(next->error.find("save failed"), std::string::npos) << next->error;
    // No temporary file of a killed save is left beside it.
    for (const auto& entry : fs::directory_iterator(fs::path(daemon_.indexFile()).parent_path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with("index.bin.")) << moment << entry.path();
    }
  }
}

}  // namespace
}  // namespace sorvenix::daemon::testing
