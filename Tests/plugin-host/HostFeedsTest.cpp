// The file feeds of the host: what each indexer may see, delivery in
// messages of 1,000, the battery pause with a fake power-supply tree, the
// watcher's latency by power state, copies of listed files, and real
// test-plugin indexers fed from a real tree.
#include <sys/stat.h>

#include <future>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/HostFixtures.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"

namespace sorvenix::host::testing {
namespace {

using namespace std::chrono_literals;
using kit::FileChange;
using Kind = FileChange::Kind;

// Feeds file changes to a plug-in host and checks what its indexers report having received.
// Changes enter through send, as hand-made lists, or through the host's watcher on a temporary
// folder; the answer is read back by asking the plug-in for its recorded lines. Delivery crosses a
// process boundary, so tests wait for a late line before comparing the record. Starting an indexer
// includes waiting for its "initial" line, which gives later comparisons a known start. A second
// fixture covers requested copies, checked by result, on disk and by the error thrown.
FileChange change(const std::string& path, Kind kind = Kind::created) { return {path, kind, std::nullopt, 1, 2.0}; }
// The third member marks the path as a folder; the members after it keep their defaults, unlike in
// change(), which fills them and leaves the folder mark unset.
FileChange removedFolder(const std::string& path) { return {path, Kind::removed, true}; }

// What an indexer test-plugin has recorded, one entry per line.
std::vector<std::string> seenLines(const std::shared_ptr<PluginProcess>& process) {
  const std::string text = process->connection()
                               ->request<kit::HostTextResult>(kit::PluginProtocol::itemsText, kit::ItemParams{"x"},
                                                              kit::RPCConnection::Seconds(10))
                               .text;
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Text after the last newline is dropped: "a\nb" yields just "a", so a half-written last entry
  // isn't taken for a line.
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(text.substr(at, end - at));
  return lines;
}

// Asks until what the plug-in recorded satisfies `done` (20 s at most).
bool waitForSeen(const std::shared_ptr<PluginProcess>& process,
                 const std::function<bool(const std::vector<std::string>&)>& done) {
  // The steady clock keeps the limit right if the system time is changed. The limit is checked
  // between rounds, so a slow request can run past it.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(seenLines(process))) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Compares whole lines, so "changed created /r/f2" isn't found in "changed created /r/f2499".
bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Begins with a comma because it is appended to other manifest pairs.
const std::string indexerSettings = R"(,"settings":[{"key":"indexer","type":"bool","default":"true"}])";

class HostFeedsTest : public HostTest {
 protected:
  // An indexer test-plugin `id` with `more` manifest pairs, running, past
  // its first "files.initial".
  std::shared_ptr<PluginProcess> indexer(const std::string& id, const std::string& more) {
    runnable(id, more + indexerSettings);
    // The first call creates the host and later ones reload it, so one test can run several
    // indexers under the same host.
    if (host_)
      host_->reload();
    else
      create();
    // The closure copies the shared pointer rather than capturing the fixture, so the counter
    // stays valid for as long as the host keeps the trace. It counts traced messages, not the
    // changes inside them, and adds up those of every plug-in.
    host_->trace = [counts = counts_](const std::string&, const std::string& line) {
      if (line.find("\"method\":\"files.changed\"") != std::string::npos) ++*counts;
    };
    // A plug-in the host didn't accept would otherwise show up later as a process that won't
    // start; the log lines give the reason.
    if (!host_->plugin(id)) {
      for (const std::string& line : log_.lines()) ADD_FAILURE() << line;
    }
    // The setting is stored before the process is asked for, so the plug-in is already switched to
    // indexing when it is started.
    host_->setSettings({{"indexer", "true"}}, id);
    auto process = running(*host_, installed(id));
    EXPECT_TRUE(process);
    if (process) {
      // Without this wait a test could send changes ahead of the initial feed, and the exact lists
      // compared below would depend on timing.
      EXPECT_TRUE(waitForSeen(process, [](const auto& lines) { return has(lines, "initial"); }));
    }
    return process;
  }

  // A fake power-supply tree: a battery and a mains supply.
  std::string supplies(bool onBattery) {
    // May be called again with the other value: the same files are then rewritten in place, which
    // is how a test plugs the mains in or out under a host that is already watching the tree.
    const std::string root = folder_.folder("power_supply");
    folder_.write("power_supply/BAT0/type", "Battery\n");
    folder_.write("power_supply/BAT0/status", onBattery ? "Discharging\n" : "Charging\n");
    folder_.write("power_supply/AC/type", "Mains\n");
    std::ofstream(root + "/AC/online") << (onBattery ? "0\n" : "1\n");
    std::ofstream(root + "/BAT0/status") << (onBattery ? "Discharging\n" : "Charging\n");
    return root;
  }

  // Number of "files.changed" messages traced so far; atomic because the trace needn't run on the
  // test's thread.
  std::shared_ptr<std::atomic<int>> counts_ = std::make_shared<std::atomic<int>>(0);
};

TEST_F(HostFeedsTest, EachIndexerSeesItsRootsKindsAndNothingExcluded) {
  // Just the exclusion rule is supplied. The file index and the readiness check stay null, since
  // filtering a list of changes consults neither here.
  auto files = std::make_shared<PluginFileAccess>(
      nullptr, [](const std::string& path) { return path.starts_with("/r/private/"); }, nullptr);
  host_ = PluginHost::create(plugins_, std::nullopt, files, secrets_, "1.2.0", "en", log_.sink());
  PluginManifest md;
  md.id = "com.example.md";
  md.access = PluginManifest::Access{.read = {"/r"}};
  md.indexer = PluginManifest::IndexerSpec{.kinds = {"md"}};
  PluginManifest all = md;
  // An empty list of kinds lifts the filter, while {"md"} also shuts out names without an
  // extension, such as README.
  all.indexer->kinds.clear();
  PluginManifest nested = md;
  nested.access->read = {"/Users/a/Documents", "/Users/a/Notes"};
  nested.indexer->kinds.clear();
  // Holds the manifest by reference, so the manifests must be declared before the table and
  // outlive it.
  struct Case {
    const char* what;
    const PluginManifest& manifest;
    std::vector<FileChange> in;
    std::vector<FileChange> out;
  };
  // Roots match by whole path components: "/rx/a.md" begins with the characters "/r" but lies
  // outside it. Removing "/Users", which is above both nested roots, must become one removal per
  // root, so that the plug-in learns nothing about folders outside its own. A removal passes even
  // for an excluded path, which lets an indexer drop an entry it already holds.
  const std::vector<Case> cases{
      {"kinds compare without case",
       md,
       {change("/r/a.MD"), change("/r/b.md"), change("/r/c.txt"), change("/r/README")},
       {change("/r/a.MD"), change("/r/b.md")}},
      {"no kinds: every file",
       all,
       {change("/r/a.MD"), change("/r/c.txt"), change("/r/README")},
       {change("/r/a.MD"), change("/r/c.txt"), change("/r/README")}},
      {"outside the roots", all, {change("/rx/a.md"), change("/a.md")}, {}},
      {"a removed folder inside the root", all, {removedFolder("/r/x")}, {removedFolder("/r/x")}},
      {"a removed folder holding roots",
       nested,
       {removedFolder("/Users")},
       {removedFolder("/Users/a/Documents"), removedFolder("/Users/a/Notes")}},
      {"a removed folder elsewhere", nested, {removedFolder("/tmp")}, {}},
      {"an excluded creation is dropped, its removal passes",
       all,
       {change("/r/private/a"), change("/r/private/a", Kind::removed)},
       {change("/r/private/a", Kind::removed)}},
  };
  for (const Case& c : cases) EXPECT_EQ(host_->visible(c.in, c.manifest), c.out) << c.what;
}

TEST_F(HostFeedsTest, LargeDeliveriesGoInMessagesOfAThousand) {
  const auto process = indexer("com.example.ix", R"(,"indexer":{"kinds":[]},"access":{"read":["/r"]})");
  ASSERT_TRUE(process);
  std::vector<FileChange> many;
  for (int i = 0; i < 2500; ++i) many.push_back(change("/r/f" + std::to_string(i)));
  // Sent straight to the process, without a watcher, so the number of messages depends on the list
  // alone: 2,500 changes split into 1,000, 1,000 and 500.
  host_->send(PluginHost::Delivery::of(many), installed("com.example.ix"), process);
  EXPECT_TRUE(waitForSeen(process, [](const auto& lines) { return has(lines, "changed created /r/f2499"); }));
  // One "initial" line plus 2,500 changes. Both this and the message count are read after the last
  // path has arrived; earlier they could still be growing.
  EXPECT_EQ(seenLines(process).size(), 2501u);
  EXPECT_EQ(counts_->load(), 3);
}

TEST_F(HostFeedsTest, APausedIndexerOnBatteryGetsTheNetEffectWhenPowerReturns) {
  // Two indexers in one host get the same changes. The eager one is the control: once it has
  // recorded them, an empty record in the paused one means they were held back, not that they were
  // slow.
  const auto paused =
      indexer("com.example.paused", R"(,"indexer":{"kinds":[],"whenOnBattery":"pause"},"access":{"read":["/r"]})");
  const auto eager =
      indexer("com.example.eager", R"(,"indexer":{"kinds":[],"whenOnBattery":"always"},"access":{"read":["/r"]})");
  ASSERT_TRUE(paused && eager);
  // The profile path names no file and the system bus is switched off, so the machine running the
  // test can't influence the result; the fake supplies decide alone.
  platform::PowerSources sources;
  sources.supplyRoot = supplies(true);
  sources.platformProfile = folder_ / "no-profile";
  sources.systemBus = std::nullopt;
  host_->monitorPower(sources, 20ms);
  // Checked without waiting: monitorPower must have read the supplies by the time it returns, or
  // the first changes would go out as if on mains power.
  ASSERT_TRUE(host_->currentPower().onBattery);

  const auto send = [&](const std::vector<FileChange>& changes) {
    for (const char* id : {"com.example.paused", "com.example.eager"}) {
      // The id is wrapped in a string so that the comparison is by content and not by pointer.
      host_->send(PluginHost::Delivery::of(changes), installed(id),
                  id == std::string("com.example.paused") ? paused : eager);
    }
  };
  // The three calls make three histories. "kept" is created then modified, which nets to created;
  // "brief" is created then removed, which nets to nothing; "back" is removed then created, which
  // nets to modified, because the indexer may still know the old file.
  send({change("/r/kept"), change("/r/brief")});
  send({change("/r/kept", Kind::modified), change("/r/brief", Kind::removed), change("/r/back", Kind::removed)});
  send({change("/r/back")});
  EXPECT_TRUE(waitForSeen(eager, [](const auto& lines) { return has(lines, "changed created /r/back"); }));
  EXPECT_EQ(seenLines(paused), std::vector<std::string>{"initial"});

  supplies(false);
  const std::vector<std::string> expected{"initial", "changed created /r/kept", "changed modified /r/back"};
  // Waits for the count and then compares exactly, so an extra line for "brief" or a wrong order
  // would fail the next check.
  EXPECT_TRUE(waitForSeen(paused, [&](const auto& lines) { return lines.size() >= expected.size(); }));
  EXPECT_EQ(seenLines(paused), expected);
  EXPECT_FALSE(host_->currentPower().onBattery);
}

TEST_F(HostFeedsTest, APausedIndexerPastTheLimitIsToldToResync) {
  const auto process =
      indexer("com.example.paused", R"(,"indexer":{"kinds":[],"whenOnBattery":"pause"},"access":{"read":["/r"]})");
  ASSERT_TRUE(process);
  // Four changes against a limit of three overflow the buffer within a single delivery.
  host_->maxBufferedChanges = 3;
  // Sets the state directly, with no supplies to watch: the first flag is battery, the second
  // energy saving.
  host_->setPower({true, false});
  host_->send(PluginHost::Delivery::of({change("/r/1"), change("/r/2"), change("/r/3"), change("/r/4")}),
              installed("com.example.paused"), process);
  host_->setPower({false, false});
  EXPECT_TRUE(waitForSeen(process, [](const auto& lines) { return lines.size() >= 2; }));
  // The buffered changes are given up as a whole. A single resync takes their place, and none of
  // the first three is delivered beside it.
  EXPECT_EQ(seenLines(process), (std::vector<std::string>{"initial", "resync overflow"}));
}

TEST_F(HostFeedsTest, FilesUnderTheRootAndRewrittenCopiesReachARunningIndexer) {
  const std::string root = folder_.folder("home");
  const std::string source = folder_.write("home/lib/x.db", "data");
  // The database lies below the read root and is also listed by itself under "files"; its kind has
  // to be among the indexer's kinds as well.
  const auto process = indexer("com.example.ix", R"(,"indexer":{"kinds":["txt","db"]},"access":{"read":[")" + root +
                                                     R"("],"files":[")" + source + R"("]})");
  ASSERT_TRUE(process);
  host_->startIndexers(root, std::vector<std::string>{root + "/skip"}, 0.05);
  ASSERT_TRUE(host_->fileWatcher());
  EXPECT_EQ(host_->fileWatcher()->latency(), 0.05);

  folder_.write("home/new.txt", "n");
  folder_.write("home/skip/hidden.txt", "h");
  folder_.write("home/other.bin", "b");
  EXPECT_TRUE(
      waitForSeen(process, [&](const auto& lines) { return has(lines, "changed created " + root + "/new.txt"); }));

  // Appending comes after the other files were written. When its line arrives, lines for
  // hidden.txt and other.bin would have had their turn, which gives the absence checks below their
  // weight.
  std::ofstream(source, std::ios::app) << "more";
  EXPECT_TRUE(waitForSeen(process, [&](const auto& lines) { return has(lines, "changed modified " + source); }));
  for (const std::string& line : seenLines(process)) {
    EXPECT_EQ(line.find("hidden.txt"), std::string::npos);
    EXPECT_EQ(line.find("other.bin"), std::string::npos);
  }

  // A second call keeps the first watcher; stopping twice is harmless.
  const auto first = host_->fileWatcher();
  // The other root and the missing latency are ignored because a watcher exists; the pointer
  // comparison shows it wasn't rebuilt.
  host_->startIndexers(folder_ / "elsewhere", std::nullopt, std::nullopt);
  EXPECT_EQ(host_->fileWatcher(), first);
  host_->stopWatching();
  host_->stopWatching();
  EXPECT_FALSE(host_->fileWatcher());
}

// Without exclusions of its own the watcher leaves out the user's caches,
// logs and application data (the trash and plug-in containers with it).
TEST_F(HostFeedsTest, TheDefaultExclusionsKeepTheBusyFoldersOfHomeOut) {
  const std::string home = folder_.folder("home");
  // With the XDG variables unset, the cache, state and data folders fall back to their places
  // below HOME. A value inherited from the developer's session would point the exclusions away
  // from this tree.
  env_.set("HOME", home);
  env_.set("XDG_CACHE_HOME", nullptr);
  env_.set("XDG_STATE_HOME", nullptr);
  env_.set("XDG_DATA_HOME", nullptr);
  const auto process = indexer("com.example.ix", R"(,"indexer":{"kinds":[]},"access":{"read":[")" + home + R"("]})");
  ASSERT_TRUE(process);
  host_->startIndexers(home, std::nullopt, 0.05);
  ASSERT_TRUE(host_->fileWatcher());
  for (const char* busy : {".cache/thumbnails/t.png", ".local/state/app/log.txt", ".local/share/Trash/files/old.txt",
                           ".local/share/sorvenix/Containers/com.example.ix/tmp/x.txt", ".local/share/app/db.txt"}) {
    folder_.write(std::string("home/") + busy, "b");
  }
  // Written last, so its arrival shows that the watcher has got past the busy files.
  folder_.write("home/Documents/kept.txt", "k");
  EXPECT_TRUE(waitForSeen(
      process, [&](const auto& lines) { return has(lines, "changed created " + home + "/Documents/kept.txt"); }));
  for (const std::string& line : seenLines(process)) {
    // Skips the "initial" line, which carries no path.
    if (line.starts_with("changed")) {
      EXPECT_NE(line.find("/Documents/"), std::string::npos) << line;
    }
  }
  host_->stopWatching();
}

TEST_F(HostFeedsTest, SavingEnergyStretchesTheWatcherWithoutLosingEvents) {
  const std::string root = folder_.folder("home");
  const auto process = indexer("com.example.ix", R"(,"indexer":{"kinds":[]},"access":{"read":[")" + root + R"("]})");
  ASSERT_TRUE(process);
  // An empty list means that nothing is excluded, whereas std::nullopt asks for the default
  // exclusions. The missing latency gives the normal 1 second.
  host_->startIndexers(root, std::vector<std::string>{}, std::nullopt);
  ASSERT_TRUE(host_->fileWatcher());
  EXPECT_EQ(host_->fileWatcher()->latency(), 1.0);
  // Written just before the latency changes, so its event can still be pending while the watcher
  // goes from 1 to 5 seconds and back; it must survive both changes.
  folder_.write("home/during.txt", "d");
  host_->setPower({false, true});
  EXPECT_EQ(host_->fileWatcher()->latency(), 5.0);
  host_->setPower({false, false});
  EXPECT_EQ(host_->fileWatcher()->latency(), 1.0);
  EXPECT_TRUE(
      waitForSeen(process, [&](const auto& lines) { return has(lines, "changed created " + root + "/during.txt"); }));
  host_->stopWatching();
}

TEST_F(HostFeedsTest, StartIndexersWithoutAnIndexerMakesNoWatcher) {
  create();
  host_->startIndexers(folder_.folder("home"), std::nullopt, std::nullopt);
  EXPECT_FALSE(host_->fileWatcher());
  host_->stopWatching();
}

class HostCopyTest : public HostTest {
 protected:
  void SetUp() override {
    // HOME must be set before the host is created and asked for copies, so that "~/lib/x.db" in
    // the manifest means the file written here.
    env_.set("HOME", folder_.path());
    a_ = folder_.write("lib/x.db", "aaaa");
    b_ = folder_.write("other/x.db", "bb");
    // Lists a path relative to home, an absolute path with the same file name, and a file that
    // doesn't exist.
    bundle("copier.sorvenixplugin", pluginJSON("com.example.copier", R"(,"access":{"read":[],"files":["~/lib/x.db",")" +
                                                                         b_ + R"(","~/missing.db"]})"));
    create();
    if (!host_->plugin("com.example.copier")) {
      for (const std::string& line : log_.lines()) ADD_FAILURE() << line;
    }
    plugin_ = installed("com.example.copier");
    copies_ = *PluginHost::copiesFolder(plugin_);
  }
  std::string a_, b_, copies_;
  InstalledPlugin plugin_;
};

TEST_F(HostCopyTest, CopiesAreNamedApartAndReplacedWhole) {
  EXPECT_EQ(copies_, plugins_ + "/copier.sorvenixplugin/bin/.copies");
  // The first and third entries are the same file written two ways, and each gets its own copy.
  // The missing file is left out of the result without an error, so four requests give three
  // files.
  const kit::HostCopyResult result = host_->copy({"~/lib/x.db", b_, a_, "~/missing.db"}, plugin_);
  ASSERT_EQ(result.files.size(), 3u);
  // The path comes back as the plug-in wrote it, with the tilde unexpanded, so it can match
  // answers to its requests.
  EXPECT_EQ(result.files[0].path, "~/lib/x.db");
  EXPECT_EQ(result.files[0].copy, copies_ + "/x.db");
  EXPECT_EQ(result.files[0].size, std::optional<std::int64_t>(4));
  // A name already taken gets one more underscore in front: x.db, _x.db, __x.db.
  EXPECT_EQ(result.files[1].copy, copies_ + "/_x.db");
  EXPECT_EQ(result.files[1].size, std::optional<std::int64_t>(2));
  EXPECT_EQ(result.files[2].copy, copies_ + "/__x.db");
  struct stat st {};
  ASSERT_EQ(stat(a_.c_str(), &st), 0);
  // The time reported is that of the source, in seconds with the nanoseconds as a fraction.
  EXPECT_DOUBLE_EQ(*result.files[0].modified, st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9);
  std::ifstream copied(copies_ + "/_x.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "bb");
  ASSERT_EQ(stat((copies_ + "/x.db").c_str(), &st), 0);
  // The mask drops the file type bits; what remains allows reading and writing by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A refusal names the first path outside the list and keeps the copies.
  try {
    // The first path is allowed, yet nothing is copied: the whole list is checked before the old
    // copies are touched.
    host_->copy({a_, "/etc/passwd", "/etc/hosts"}, plugin_);
    ADD_FAILURE() << "no refusal";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.code(), -32003);
    EXPECT_EQ(error.message(), "denied: /etc/passwd isn't one of the files plugin.json lists (access.files)");
  }
  EXPECT_TRUE(std::filesystem::exists(copies_ + "/__x.db"));

  // The next request replaces all of them; an empty one leaves none.
  EXPECT_EQ(host_->copy({b_}, plugin_).files.at(0).copy, copies_ + "/x.db");
  // Naming starts afresh with each request, so the file that was _x.db is now x.db.
  EXPECT_FALSE(std::filesystem::exists(copies_ + "/_x.db"));
  EXPECT_TRUE(host_->copy({}, plugin_).files.empty());
  EXPECT_FALSE(std::filesystem::exists(copies_));
}

// A plug-in that lists another application's state file among its files
// gets no copy of it: the data of every application stays private.
TEST_F(HostCopyTest, AnotherApplicationsDataIsNeverCopiedThoughListed) {
  const std::string state = folder_.write("data/Other/Plugins/state.json", R"({"secret":"clear"})");
  bundle("greedy.sorvenixplugin",
         pluginJSON("com.example.greedy", R"(,"access":{"read":[],"files":[")" + state + R"("]})"));
  // SetUp has already created a host, before this bundle existed; a new one is needed to find it.
  create();
  try {
    host_->copy({state}, installed("com.example.greedy"));
    ADD_FAILURE() << "no refusal";
  } catch (const kit::RPCError& error) {
    EXPECT_EQ(error.code(), -32003);
    // Same code as for an unlisted file but another message, which shows that the refusal came
    // from the second rule and not from the list.
    EXPECT_EQ(error.message(), "denied: " + state + " belongs to an application or a plugin of Sorvenix");
  }
}

TEST_F(HostCopyTest, BuiltInCopiesLiveInThePrivateTemporaryFolder) {
  env_.set("XDG_RUNTIME_DIR", folder_.folder("run"));
  chmod((folder_ / "run").c_str(), 0700);
  // The same plug-in with just the flag changed, so the different folder can come from nothing
  // else.
  InstalledPlugin builtIn = plugin_;
  builtIn.builtIn = true;
  const auto folder = PluginHost::copiesFolder(builtIn);
  ASSERT_TRUE(folder);
  EXPECT_EQ(*folder, folder_ / "run/sorvenix/Sorvenix Plugin Copies/com.example.copier");
  // Once others may enter the folder, no copies folder is returned at all, rather than one whose
  // contents could be read by other users.
  chmod((folder_ / "run/sorvenix").c_str(), 0755);
  EXPECT_FALSE(PluginHost::copiesFolder(builtIn));
}

}  // namespace
}  // namespace sorvenix::host::testing
