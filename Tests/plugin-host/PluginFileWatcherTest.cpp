// The plug-in file watcher: the per-path rules on a real tree, and whole
// watchers over real kernel events through both sources (fanotify where the
// process may use it, inotify always).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"
#include "Platform/FileEvents/EventIds.hpp"
#include "plugin-host/PluginFileWatcher.hpp"

namespace sorvenix::host {
namespace {

using kit::FileChange;
using Kind = FileChange::Kind;
using sorvenix::testing::ScopedEnv;
using sorvenix::testing::TemporaryFolder;
namespace flag = platform::fileevents::eventflag;

// Collects what a watcher delivers and waits for conditions (10 s at most).
class Received {
 public:
  // The returned function keeps a pointer to this object, so a Received has to outlive the watcher
  // it is handed to. The tests declare it before the watcher, and locals are destroyed in reverse
  // order.
  PluginFileWatcher::OnEvent handler() {
    return [this](DiskEvent event) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
      changed_.notify_all();
    };
  }
  // The condition is tested before the first wait, so events that came in earlier count too. It
  // runs with mutex_ held, so `done` must use the vector it is given: calling events() from inside
  // it would lock the same mutex twice.
  bool waitFor(const std::function<bool(const std::vector<DiskEvent>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(events_); });
  }
  // The last change reported for path, once one satisfies `want`.
  std::optional<FileChange> waitForChange(const std::string& path, std::optional<Kind> want = {}) {
    std::optional<FileChange> found;
    waitFor([&](const std::vector<DiskEvent>& events) {
      // Each wake scans all events afresh, so the result is the latest change for the path in
      // order of delivery. A path created and later modified ends as modified.
      found.reset();
      for (const DiskEvent& e : events)
        for (const FileChange& c : e.changes)
          if (c.path == path) found = c;
      return found && (!want || found->change == *want);
    });
    return found;
  }
  // Hands out a copy taken under the lock, so a test can loop over it while the watcher's thread
  // goes on adding events.
  std::vector<DiskEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DiskEvent> events_;
};

// Appends, so an existing file keeps its text and grows. The temporary stream is closed at the end
// of the statement, which puts the text in the file before the caller's next step.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::app) << text; }

std::vector<std::string> pathsOf(const std::vector<FileChange>& changes) {
  std::vector<std::string> paths;
  for (const FileChange& c : changes) paths.push_back(c.path);
  return paths;
}

// Feeds hand-made batches straight to PluginFileWatcher::changes, with no watcher running. The
// flags say what happened, the disk says what is there now, and the table pins how the two
// combine.
TEST(PluginFileWatcherRules, EachPathDecidedByItsFirstEventAndWhatIsOnDisk) {
  TemporaryFolder tmp;
  const std::string file = tmp.write("file.txt", "12345");
  const std::string folder = tmp.folder("new");
  const std::string inner = tmp.write("new/a/inner.txt", "x");
  const std::string listed = tmp.write("new/listed.txt", "y");
  std::filesystem::create_symlink(file, tmp / "link");
  // Never created, so this path stands for something that has vanished by the time the batch is
  // looked at.
  const std::string gone = tmp / "gone";
  struct Case {
    const char* what;
    std::vector<PluginFileWatcher::Event> batch;
    std::vector<std::pair<std::string, Kind>> expected;
  };
  // A path on disk gives created for a create or rename flag, modified for a content or inode
  // change, and nothing for extended attributes or a stray remove flag. A missing path is reported
  // only if its flags include removal. A new or renamed folder is replaced by the files below it
  // at any depth, here new/a/inner.txt and new/listed.txt, leaving out those the batch already
  // named. Symbolic links give nothing.
  const std::vector<Case> cases{
      {"created file", {{file, flag::itemCreated | flag::itemIsFile}}, {{file, Kind::created}}},
      {"renamed file", {{file, flag::itemRenamed}}, {{file, Kind::created}}},
      {"written file", {{file, flag::itemModified}}, {{file, Kind::modified}}},
      {"attributes", {{file, flag::itemInodeMetaMod}}, {{file, Kind::modified}}},
      {"extended attributes only", {{file, flag::itemXattrMod}}, {}},
      {"remove flag on a file that exists", {{file, flag::itemRemoved}}, {}},
      {"created and removed", {{gone, flag::itemCreated | flag::itemRemoved}}, {{gone, Kind::removed}}},
      {"vanished without item flags", {{gone, flag::itemXattrMod}}, {}},
      {"folder created",
       {{folder, flag::itemCreated | flag::itemIsDir}},
       {{inner, Kind::created}, {listed, Kind::created}}},
      {"folder files already in the batch",
       {{listed, flag::itemModified}, {folder, flag::itemRenamed | flag::itemIsDir}},
       {{listed, Kind::modified}, {inner, Kind::created}}},
      {"folder changed, not created", {{folder, flag::itemInodeMetaMod | flag::itemIsDir}}, {}},
      {"symbolic link", {{tmp / "link", flag::itemCreated | flag::itemIsSymlink}}, {}},
      {"first event decides", {{file, flag::itemModified}, {file, flag::itemCreated}}, {{file, Kind::modified}}},
  };
  for (const Case& c : cases) {
    std::vector<FileChange> got = PluginFileWatcher::changes(c.batch);
    // Only this case gets two files from one folder walk, and directory order is unspecified, so
    // the result is sorted by path to match the table. The other cases have a fixed order that the
    // comparison must see.
    if (std::string(c.what).starts_with("folder created")) {
      std::sort(got.begin(), got.end(), [](auto& a, auto& b) { return a.path < b.path; });
    }
    // An ASSERT, because the loop below indexes both lists by the same i and would run past the
    // shorter one.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].path, c.expected[i].first) << c.what;
      EXPECT_EQ(got[i].change, c.expected[i].second) << c.what;
      EXPECT_FALSE(got[i].folder.has_value()) << c.what;
      // Size and time come from the file on disk, so a removed path has neither and the others
      // must have both.
      const bool removed = got[i].change == Kind::removed;
      EXPECT_EQ(got[i].size.has_value(), !removed) << c.what;
      EXPECT_EQ(got[i].modified.has_value(), !removed) << c.what;
    }
  }
  // With nothing left on disk to inspect, the directory flag in the event is the only sign that
  // the removed item was a folder. This is the one case here in which `folder` is set.
  const std::vector<FileChange> removedFolder =
      PluginFileWatcher::changes({{gone, flag::itemRemoved | flag::itemIsDir}});
  ASSERT_EQ(removedFolder.size(), 1u);
  EXPECT_EQ(removedFolder[0].folder, std::optional<bool>(true));

  struct stat st {};
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  const FileChange created = PluginFileWatcher::changes({{file, flag::itemCreated}}).at(0);
  EXPECT_EQ(created.size, std::optional<std::int64_t>(5));
  // The time is seconds as a double. Near 1.7e9 neighbouring doubles lie about 0.24 microseconds
  // apart, so nanoseconds get rounded and the comparison allows for a few last-place steps.
  EXPECT_DOUBLE_EQ(*created.modified, st.st_mtim.tv_sec + st.st_mtim.tv_nsec / 1e9);
}

// Covers how paths are cleaned up before they are used: first the default exclusions taken from
// the environment, then the root and the exclusion list given to a watcher.
TEST(PluginFileWatcherRules, ExclusionsAndResolution) {
  using Strings = std::vector<std::string>;
  struct Case {
    std::vector<std::pair<const char*, const char*>> environment;
    Strings exclusions;
  };
  // The order is cache, data, state. An absolute variable replaces its default and loses a
  // trailing slash, so "/d/" becomes "/d"; a relative one is ignored. The home .cache folder stays
  // excluded even when XDG_CACHE_HOME points elsewhere, and is then added last. In the third case
  // "/home/u//.cache" cleans up to that same folder, which is listed once.
  const std::vector<Case> cases = {
      {{}, {"/home/u/.cache", "/home/u/.local/share", "/home/u/.local/state"}},
      {{{"XDG_CACHE_HOME", "/var/c"}, {"XDG_DATA_HOME", "/d/"}, {"XDG_STATE_HOME", "/s"}},
       {"/var/c", "/d", "/s", "/home/u/.cache"}},
      {{{"XDG_DATA_HOME", "relative"}, {"XDG_CACHE_HOME", "/home/u//.cache"}},
       {"/home/u/.cache", "/home/u/.local/share", "/home/u/.local/state"}},
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("HOME", "/home/u/");
    // Cleared first, so that values from the environment the tests run in can't reach a case that
    // doesn't set them.
    for (const char* variable : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) env.set(variable, nullptr);
    for (const auto& [variable, value] : c.environment) env.set(variable, value);
    EXPECT_EQ(PluginFileWatcher::defaultExclusions(), c.exclusions) << ::testing::PrintToString(c.environment);
  }

  TemporaryFolder tmp;
  tmp.folder("real");
  std::filesystem::create_symlink(tmp / "real", tmp / "alias");
  std::vector<std::string> nine;
  for (int i = 0; i < 9; ++i) nine.push_back(tmp / ("x" + std::to_string(i)));
  // The first entry goes through the link and ends in a slash, so it checks that exclusions are
  // resolved like the root: both come out as the real folder.
  nine[0] = tmp / "alias/";
  PluginFileWatcher watcher(tmp / "alias", nine, 1, [](DiskEvent) {});
  EXPECT_EQ(watcher.root(), tmp / "real");
  // Nine go in and eight are kept. The list is cut at its end: x7 at index 7 is the last one left
  // and x8 is dropped.
  ASSERT_EQ(watcher.excluded().size(), 8u);
  EXPECT_EQ(watcher.excluded()[0], tmp / "real");
  EXPECT_EQ(watcher.excluded()[7], tmp / "x7");
  // None of these folders exist, so links can't be followed for the whole path. The ".." and the
  // doubled slash are still worked out.
  EXPECT_EQ(PluginFileWatcher(tmp / "missing/../gone//x", {}, 1, [](DiskEvent) {}).root(), tmp / "gone/x");
}

// Runs each test once per event source, named by the parameter. The watched root is a subfolder of
// tmp_, which leaves room beside it to prepare files the watcher must not see yet.
class PluginFileWatcherTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (std::string(GetParam()) == "fanotify" && geteuid() != 0) GTEST_SKIP() << "fanotify needs privileges";
    env_.set("SORVENIX_FILE_EVENTS", GetParam());
    root_ = tmp_.folder("root");
  }
  std::string at(const std::string& relative) const { return root_ + "/" + relative; }

  ScopedEnv env_;
  TemporaryFolder tmp_;
  std::string root_;
};

TEST_P(PluginFileWatcherTest, FolderMovedInYieldsEveryFile) {
  const std::string outside = tmp_.folder("outside/pack");
  tmp_.write("outside/pack/a.txt", "a");
  tmp_.write("outside/pack/deep/b.txt", "b");
  std::filesystem::create_symlink("a.txt", outside + "/link");
  Received got;
  PluginFileWatcher watcher(root_, {}, 0.05, got.handler());
  watcher.start();
  // A rename inside one file system raises an event for the folder alone and none for its
  // contents, so the watcher has to walk the folder to find a.txt and deep/b.txt.
  std::filesystem::rename(outside, at("pack"));
  EXPECT_TRUE(got.waitForChange(at("pack/a.txt"), Kind::created));
  EXPECT_TRUE(got.waitForChange(at("pack/deep/b.txt"), Kind::created));
  for (const DiskEvent& e : got.events()) {
    for (const FileChange& c : e.changes) {
      EXPECT_NE(c.path, at("pack")) << "the folder itself";
      EXPECT_NE(c.path, at("pack/link")) << "a link";
    }
  }
}

TEST_P(PluginFileWatcherTest, CreateThenDeleteIsRemovedAndLinksAreNotReported) {
  Received got;
  // The 0.2 second window is meant to gather the create and the delete of brief.txt together,
  // which is the "created and removed" case of the rules test.
  PluginFileWatcher watcher(root_, {}, 0.2, got.handler());
  watcher.start();
  tmp_.write("root/brief.txt", "x");
  std::filesystem::remove(at("brief.txt"));
  std::filesystem::create_symlink("/etc/hostname", at("link"));
  // Written after the link, so its arrival is the sign that the link's own event has had its turn.
  // Without it, the check for no report could pass merely by looking too early.
  tmp_.write("root/marker.txt", "m");
  const auto brief = got.waitForChange(at("brief.txt"));
  ASSERT_TRUE(brief);
  EXPECT_EQ(brief->change, Kind::removed);
  EXPECT_FALSE(brief->folder);
  ASSERT_TRUE(got.waitForChange(at("marker.txt")));
  for (const DiskEvent& e : got.events()) {
    const std::vector<std::string> paths = pathsOf(e.changes);
    EXPECT_EQ(std::count(paths.begin(), paths.end(), at("link")), 0);
  }
}

TEST_P(PluginFileWatcherTest, StopChangeStartStillDelivers) {
  Received got;
  PluginFileWatcher watcher(root_, {}, 0.05, got.handler());
  watcher.start();
  tmp_.write("root/first.txt", "1");
  ASSERT_TRUE(got.waitForChange(at("first.txt")));
  watcher.stop();
  // Both changes fall between stop and start: one new file, and one already reported that now
  // grows. The second start has to bring them in.
  tmp_.write("root/while-stopped.txt", "2");
  writeFile(at("first.txt"), "more");
  watcher.start();
  EXPECT_TRUE(got.waitForChange(at("while-stopped.txt"), Kind::created));
  EXPECT_TRUE(got.waitForChange(at("first.txt"), Kind::modified));
}

TEST_P(PluginFileWatcherTest, LatencyChangeLosesNothing) {
  Received got;
  // The window is 30 seconds and waitForChange gives up after 10, so held.txt can arrive in time
  // only if setLatency hands over what was gathered.
  PluginFileWatcher watcher(root_, {}, 30, got.handler());
  watcher.start();
  tmp_.write("root/held.txt", "1");
  // The file is on its way into the 30-second window; a shorter latency
  // delivers what was gathered, and later events come in the new window.
  watcher.setLatency(0.05);
  EXPECT_TRUE(got.waitForChange(at("held.txt"), Kind::created));
  EXPECT_EQ(watcher.latency(), 0.05);
  tmp_.write("root/after.txt", "2");
  EXPECT_TRUE(got.waitForChange(at("after.txt"), Kind::created));
  watcher.setLatency(0.05);  // the same value: nothing to do
  // Events have been delivered by now, so the id must have moved on from the sinceNow marker.
  EXPECT_NE(watcher.lastEventId(), platform::fileevents::sinceNow);
}

TEST_P(PluginFileWatcherTest, RootRemovedIsOneLostTrack) {
  tmp_.write("root/a.txt", "a");
  Received got;
  PluginFileWatcher watcher(root_, {}, 0.2, got.handler());
  watcher.start();
  // Deletes a.txt and then the root itself, so ordinary removals and the loss of the root come
  // close together.
  std::filesystem::remove_all(root_);
  ASSERT_TRUE(got.waitFor([](const std::vector<DiskEvent>& events) {
    return std::any_of(events.begin(), events.end(), [](auto& e) { return e.kind == DiskEvent::Kind::lostTrack; });
  }));
  const auto events = got.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](auto& e) { return e.kind == DiskEvent::Kind::lostTrack; }),
            1);
}

TEST_P(PluginFileWatcherTest, WatcherMayBeDestroyedFromItsOwnCallback) {
  std::mutex mutex;
  std::condition_variable done;
  std::unique_ptr<PluginFileWatcher> watcher;
  bool destroyed = false;
  watcher = std::make_unique<PluginFileWatcher>(root_, std::vector<std::string>{}, 0.05, [&](DiskEvent) {
    // The lock is held until the callback ends, so the test thread can't see `destroyed` before
    // the notification is done. If the callback finishes first, the wait below finds the flag set
    // and returns at once.
    std::lock_guard lock(mutex);
    watcher.reset();
    destroyed = true;
    done.notify_all();
  });
  watcher->start();
  // Written only after start has returned, so the callback this file sets off can't destroy the
  // watcher in the middle of that call.
  tmp_.write("root/x.txt", "x");
  std::unique_lock lock(mutex);
  EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return destroyed; }));
}

// The same strings serve as values of SORVENIX_FILE_EVENTS and as suffixes of the test names,
// where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, PluginFileWatcherTest, ::testing::Values("fanotify", "inotify"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace sorvenix::host
