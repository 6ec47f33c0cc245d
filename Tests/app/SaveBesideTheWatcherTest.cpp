// A save that falls due while the watcher still uses ids it took under the
// index lock: between a batch's changes and its follow-up scan, and between
// that scan and its pass over folders that vanished. The index must keep
// every entry's true path, the next batch must apply cleanly, and the file
// written must load.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileEvents/EventIds.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "Support/FindOracle.hpp"
#include "Support/TemporaryFolder.hpp"
#include "app/CapturedError.hpp"
#include "app/IndexSession.hpp"

namespace sorvenix::app {
namespace {

namespace fs = std::filesystem;
namespace flag = platform::fileevents::eventflag;
using platform::fileevents::FileEvent;

class SaveBesideTheWatcher : public ::testing::Test {
 protected:
  sorvenix::testing::TemporaryFolder folder;
  const std::string base = fs::canonical(folder.path()).string();
  const std::string root = base + "/tree";
  std::unique_ptr<IndexSession> session;
  std::unique_ptr<core::Watcher> watcher;

  void SetUp() override {
    for (const char* file : {"a/1", "a/2", "a/b/3", "c/4", "c/5", "d/6"}) folder.write("tree/" + std::string(file), "x");
    Options o;
    o.root = root;
    o.indexURL = base + "/index.bin";
    o.threads = 2;
    testing::CapturedError quiet;
    session = IndexSession::open(o);
    // Tombstones before the new entries: a compaction would renumber them.
    core::FileIndex& index = session->index();
    fs::remove_all(root + "/a");
    {
      std::lock_guard<core::IndexLock> held(index.lock);
      const std::int32_t gone[] = {index.lookupDirs(std::vector<std::string>{root + "/a"}).at(root + "/a")};
      index.markDeleted(gone, true);
    }
    watcher = std::make_unique<core::Watcher>(index, 2, [](const std::string&) {});
  }

  void deliver(const std::string& path, platform::fileevents::EventFlags flags) {
    watcher->deliver({FileEvent{path, flags, platform::fileevents::currentEventId()}});
    watcher->sync([] {});  // the relists it queued for itself
  }

  void save() {
    testing::CapturedError quiet;
    session->save();
  }

  std::vector<std::string> indexed() { return core::testing::livePaths(session->index()); }
};

// A folder moved in: the save comes before the scan that fills its entry.
TEST_F(SaveBesideTheWatcher, BetweenABatchAndItsScan) {
  folder.write("outside/new/x", "x");
  folder.write("outside/new/deep/y", "x");
  watcher->afterApplying = [&] { save(); };
  fs::rename(base + "/outside/new", root + "/c/new");
  deliver(root + "/c/new", flag::itemRenamed | flag::itemIsDir);
  EXPECT_EQ(indexed(), sorvenix::testing::foundPaths(root));

  watcher->afterApplying = {};
  folder.write("tree/c/new/deep/later", "x");
  deliver(root + "/c/new/deep/later", flag::itemCreated | flag::itemIsFile);
  EXPECT_EQ(indexed(), sorvenix::testing::foundPaths(root));

  std::unique_ptr<core::FileIndex> saved = core::FileIndex::load(base + "/index.bin");
  ASSERT_TRUE(saved) << "the file written mid-batch does not load";
  save();  // nothing holds ids now: this one compacts
  std::lock_guard<core::IndexLock> held(session->index().lock);
  EXPECT_EQ(session->index().deletedCount, 0);
}

// Two folders moved in, one of them out again before its scan: the scan
// finds that one vanished and fills the other, and the save comes before
// the pass that removes the vanished one's entry by its id.
TEST_F(SaveBesideTheWatcher, BetweenTheScanAndThePassOverVanishedFolders) {
  folder.write("outside/new/x", "x");
  for (int i = 0; i < 10; ++i) folder.write("outside/full/" + std::to_string(i), "x");
  fs::rename(base + "/outside/new", root + "/c/new");
  fs::rename(base + "/outside/full", root + "/c/zfull");
  bool moved = false;
  watcher->afterApplying = [&] {
    if (!std::exchange(moved, true)) fs::rename(root + "/c/new", base + "/outside/gone");
  };
  watcher->beforeVanishedPass = [&] { save(); };
  watcher->deliver({FileEvent{root + "/c/new", flag::itemRenamed | flag::itemIsDir, 1},
                    FileEvent{root + "/c/zfull", flag::itemRenamed | flag::itemIsDir, 2}});
  watcher->sync([] {});
  EXPECT_EQ(indexed(), sorvenix::testing::foundPaths(root));

  watcher->afterApplying = {};
  watcher->beforeVanishedPass = {};
  folder.write("tree/d/later", "x");
  deliver(root + "/d/later", flag::itemCreated | flag::itemIsFile);
  EXPECT_EQ(indexed(), sorvenix::testing::foundPaths(root));
  EXPECT_TRUE(core::FileIndex::load(base + "/index.bin"));
}

}  // namespace
}  // namespace sorvenix::app
