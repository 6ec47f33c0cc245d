// The watcher on real kernel events, through both sources (fanotify, where
// this process may use it, and inotify): after a burst of changes, and after
// changes made while no watcher ran, the index holds exactly what find sees.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "Platform/FileEvents/EventStream.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "SorvenixCore/watch/Watcher.hpp"
#include "SorvenixCore/WatcherSupport.hpp"
#include "Support/ScopedEnv.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

using platform::fileevents::EventStream;
using Source = EventStream::Source;
namespace fs = std::filesystem;

void makeFile(const std::string& path) {
  if (FILE* f = fopen(path.c_str(), "w")) fclose(f);
}

// Polls until done() holds; false after 20 seconds.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The number a watcher's first history replay reported, once it has.
class HistoryDone {
 public:
  void operator()(std::int64_t changes) {
    std::lock_guard lock(mutex_);
    changes_ = changes;
    changed_.notify_all();
  }
  std::optional<std::int64_t> wait() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return changes_.has_value(); });
    return changes_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::int64_t> changes_;
};

class WatcherEvents : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    fs::create_directory(root);
    fs::create_directory(outside);
    if (GetParam() == Source::inotify) {
      env.set("SORVENIX_FILE_EVENTS", "inotify");
    } else {
      env.set("SORVENIX_FILE_EVENTS", nullptr);
      EventStream::Options options;
      options.root = root;
      EventStream probe(std::move(options), [](std::vector<platform::fileevents::FileEvent>) {});
      if (probe.start() != 0 || probe.source() != Source::fanotify) {
        GTEST_SKIP() << "fanotify is not available to this process here";
      }
    }
  }

  std::string at(const std::string& relative) const { return root + "/" + relative; }
  void file(const std::string& relative) { makeFile(at(relative)); }
  void folder(const std::string& relative) { fs::create_directories(at(relative)); }

  // Scans the tree into index, current from an id taken before the scan.
  void scan(FileIndex& index) {
    index.lastEventId = platform::fileevents::currentEventId();
    Scanner scanner(index, 4);
    scanner.scan({{root, 0}});
  }

  std::unique_ptr<Watcher> watch(FileIndex& index, HistoryDone& done) {
    auto watcher = std::make_unique<Watcher>(index, 4, lines.function());
    watcher->latency = 0.02;
    watcher->onHistoryDone = std::ref(done);
    watcher->start(index.lastEventId);
    return watcher;
  }

  // Waits for the watcher to apply every change made so far (batches come in
  // order: a file made now shows last), then for the index to show what find
  // shows, and compares them. Without the marker an index that matched for a
  // moment between two batches of one rename back and forth passed the wait.
  void expectSameAsFind(FileIndex& index) {
    const std::string marker = at("settled-" + std::to_string(++markers_));
    makeFile(marker);
    EXPECT_TRUE(eventually([&] {
      const std::vector<std::string> paths = testing::livePaths(index);
      return std::binary_search(paths.begin(), paths.end(), marker);
    })) << "the watcher never showed " << marker;
    eventually([&] { return testing::livePaths(index) == testing::foundPaths(root); });
    EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
  }
  int markers_ = 0;

  sorvenix::testing::ScopedEnv env;
  sorvenix::testing::TemporaryFolder tmp;
  const std::string root = tmp / "root";
  const std::string outside = tmp / "outside";
  testing::LogLines lines;
};

TEST_P(WatcherEvents, AfterABurstTheIndexHoldsWhatFindSees) {
  for (const char* f : {"a", "b", "c/sub/inner", "d/deep/e", "e"}) folder(f);
  for (int i = 0; i < 10; ++i) {
    file("a/f" + std::to_string(i));
    file("b/g" + std::to_string(i));
  }
  file("c/sub/inner/h");
  file("d/deep/e/k");
  FileIndex index(root);
  scan(index);
  HistoryDone done;
  auto watcher = watch(index, done);
  ASSERT_TRUE(done.wait());

  for (int i = 0; i < 20; ++i) file("a/n" + std::to_string(i));
  for (int i = 0; i < 5; ++i) unlink(at("a/f" + std::to_string(i)).c_str());
  fs::rename(at("a/f5"), at("b/f5"));       // a file across folders
  fs::rename(at("b/g1"), at("a/g1x"));      // and back, renamed
  fs::rename(at("c/sub"), at("b/sub2"));    // a folder across folders
  fs::rename(at("d/deep"), at("d/deep2"));  // a folder within its folder
  fs::create_directories(outside + "/tree/y");
  makeFile(outside + "/tree/x");
  makeFile(outside + "/tree/y/z");
  fs::rename(outside + "/tree", at("e/in"));  // a folder moved in from outside
  unlink(at("b/g0").c_str());                 // a file replaced by a folder
  folder("b/g0");
  file("b/g0/x");
  fs::remove_all(at("c"));  // a folder replaced by a file
  file("c");
  file("a/brief");  // made and gone at once
  unlink(at("a/brief").c_str());
  folder("e/new/deeper");  // a new folder with contents
  file("e/new/deeper/file");
  fs::rename(at("b/sub2/inner"), outside + "/inner");  // a folder moved out
  file("d/deep2/e/late");                              // inside a renamed folder
  expectSameAsFind(index);

  // The second wave lands on folders with cached states.
  for (int i = 0; i < 20; ++i) unlink(at("a/n" + std::to_string(i)).c_str());
  fs::rename(at("e/in"), at("a/in"));
  file("a/in/y/z2");
  expectSameAsFind(index);
}

TEST_P(WatcherEvents, HistoryCatchesUpWithChangesMadeWhileNoWatcherRan) {
  for (const char* f : {"a", "b", "c", "d/sub/inner", "quiet"}) folder(f);
  for (const char* f : {"a/f1", "a/f2", "b/old", "d/sub/inner/x", "quiet/q"}) file(f);
  const std::string saved = tmp / "index.bin";
  {
    FileIndex index(root);
    scan(index);
    std::lock_guard lock(index.lock);
    index.save(saved);
  }

  file("a/new1");               // a: +1
  unlink(at("b/old").c_str());  // b: +1
  folder("c/newdir");           // c: +1, and its scan +1
  file("c/newdir/one");
  file("c/newdir/two");
  fs::rename(at("a/f1"), at("b/f1"));  // a: +1, b: +1
  fs::remove_all(at("d/sub"));         // d: +1 (its contents uncounted)

  std::unique_ptr<FileIndex> index = FileIndex::load(saved);
  ASSERT_NE(index, nullptr);
  HistoryDone done;
  auto watcher = watch(*index, done);
  const std::optional<std::int64_t> changes = done.wait();
  ASSERT_TRUE(changes);
  EXPECT_EQ(*changes, 7);
  EXPECT_EQ(lines.takeStarting("[watch] caught up with history: 7 changes").size(), 1u);
  expectSameAsFind(*index);

  // Live events follow the history.
  file("quiet/after");
  expectSameAsFind(*index);
}

// A saved id later than now (a damaged header, a clock that ran ahead)
// cannot say what was seen: the start catches up with all of the history,
// and the index's id comes back to the present.
TEST_P(WatcherEvents, AnEventIdInTheFutureCatchesUpWithAllHistory) {
  for (const char* f : {"a", "b"}) folder(f);
  for (const char* f : {"a/f1", "b/old"}) file(f);
  FileIndex index(root);
  scan(index);
  file("a/new1");
  unlink(at("b/old").c_str());
  const std::uint64_t future = platform::fileevents::currentEventId() + 3'600'000'000'000ull;
  index.lastEventId = future;

  HistoryDone done;
  auto watcher = watch(index, done);
  const std::optional<std::int64_t> changes = done.wait();
  ASSERT_TRUE(changes);
  EXPECT_EQ(*changes, 2);
  EXPECT_EQ(lines.takeStarting("[watch] event id " + std::to_string(future) + " lies in the future").size(), 1u);
  expectSameAsFind(index);
  std::lock_guard lock(index.lock);
  EXPECT_LE(index.lastEventId, platform::fileevents::currentEventId());
}

// A large folder renamed away and back again and again while the watcher
// lists and scans it: folders vanish under the listings, and what they held
// must come back once the renames stop.
TEST_P(WatcherEvents, AFolderRenamedBackAndForthKeepsItsSubtree) {
  for (int i = 0; i < 60; ++i) {
    for (int j = 0; j < 10; ++j) {
      const std::string sub = "c/p/include/d" + std::to_string(i) + "/e" + std::to_string(j);
      folder(sub);
      file(sub + "/h.h");
    }
  }
  FileIndex index(root);
  scan(index);
  HistoryDone done;
  auto watcher = watch(index, done);
  ASSERT_TRUE(done.wait());

  // At about the pace of a shell loop of mv, longer under the first name:
  // most scans of the folder are cut short by a rename, and the kernel's
  // queue is never flooded (an overflow would rescan everything).
  const std::string p = at("c/p"), q = at("c/q");
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end) {
    ASSERT_EQ(::rename(p.c_str(), q.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    ASSERT_EQ(::rename(q.c_str(), p.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  expectSameAsFind(index);
}

INSTANTIATE_TEST_SUITE_P(Sources, WatcherEvents, ::testing::Values(Source::fanotify, Source::inotify),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::fanotify ? "fanotify" : "inotify";
                         });

}  // namespace
}  // namespace sorvenix::core
