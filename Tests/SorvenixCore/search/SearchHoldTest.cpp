#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Semaphore.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"

namespace sorvenix::core {
namespace {

using namespace std::chrono_literals;
using Preparation = FileIndex::SearchPreparation;

// An index under "/" with two applications, a Han name, files and a far
// folder: something for every cache a search reads.
class SearchHoldTest : public ::testing::Test {
 protected:
  FileIndex index{"/"};
  testing::TreeBuilder tree{index};

  SearchHoldTest() {
    index.appLocations = {"/apps"};
    index.farFolders = {"/tmp"};
    std::lock_guard<IndexLock> held(index.lock);
    for (const char* path : {"/apps/Terminal.desktop", "/apps/Notes.desktop", "/docs/terminal notes.txt",
                             "/docs/\xE5\x8C\x97\xE4\xBA\xAC.txt", "/tmp/terminal.log"}) {
      tree.add(path);
    }
  }

  // The paths a ranked search lists, through a hold of its own.
  std::vector<std::string> listed(std::string_view query) {
    return withRankedSearch(index, Query(query), {}, [&](const RankedResult& found) {
      std::vector<std::string> paths;
      for (const std::int32_t id : found.listed) paths.push_back(index.path(id));
      return paths;
    });
  }

  Preparation preparation() {
    std::shared_lock held(index.lock);
    return index.searchPreparation();
  }
};

// Every change to what a search's caches hold makes a preparation needed,
// and one preparation leaves nothing needed; a change that no cache holds
// needs none.
TEST_F(SearchHoldTest, WhatAChangeLeavesToPrepare) {
  struct Case {
    const char* change;
    std::function<void(FileIndex&, testing::TreeBuilder&)> make;
    bool needed;
  };
  const Case cases[] = {
      {"nothing", [](FileIndex&, testing::TreeBuilder&) {}, false},
      {"boosts set", [](FileIndex& i, testing::TreeBuilder& t) { i.setBoost({{t["/docs/terminal notes.txt"], 2.0}}); },
       false},
      {"a file appended", [](FileIndex&, testing::TreeBuilder& t) { t.add("/docs/more.txt"); }, true},
      {"an application appended", [](FileIndex&, testing::TreeBuilder& t) { t.add("/apps/Clock.desktop"); }, true},
      {"a Han name appended", [](FileIndex&, testing::TreeBuilder& t) { t.add("/docs/\xE7\x85\xA7.txt"); }, true},
      {"an application tombstoned",
       [](FileIndex& i, testing::TreeBuilder& t) {
         const std::int32_t id = t["/apps/Notes.desktop"];
         i.markDeleted(std::span<const std::int32_t>(&id, 1), true);
       },
       true},
      {"a compaction",
       [](FileIndex& i, testing::TreeBuilder& t) {
         const std::int32_t id = t["/tmp/terminal.log"];
         i.markDeleted(std::span<const std::int32_t>(&id, 1), true);
         i.compact();
       },
       true},
      {"the application folders", [](FileIndex& i, testing::TreeBuilder&) { i.appLocations = {"/docs"}; }, true},
      {"the application aliases",
       [](FileIndex& i, testing::TreeBuilder&) { i.setAppAliases({{"/apps/Terminal.desktop", {"console"}}}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    FileIndex fresh("/");
    fresh.appLocations = {"/apps"};
    testing::TreeBuilder builder(fresh);
    std::lock_guard<IndexLock> held(fresh.lock);
    for (const auto& [path, id] : tree.ids()) {
      if (!path.empty()) builder.add(index.isDir(id) ? path + "/" : path);
    }
    EXPECT_EQ(fresh.searchPreparation(), Preparation::needed);
    fresh.prepareSearch();
    EXPECT_EQ(fresh.searchPreparation(), Preparation::none);
    c.make(fresh, builder);
    EXPECT_EQ(fresh.searchPreparation(), c.needed ? Preparation::needed : Preparation::none);
    fresh.prepareSearch();
    EXPECT_EQ(fresh.searchPreparation(), Preparation::none);
  }

  // An index without applications, folders or Han names has as much to
  // prepare, once.
  FileIndex bare("/");
  bare.appLocations = {};
  std::lock_guard<IndexLock> held(bare.lock);
  bare.prepareSearch();
  EXPECT_EQ(bare.searchPreparation(), Preparation::none);
}

// A search does not wait for another one; a writer waits for the search in
// progress, and a search that comes after the writer waits for the writer,
// so that it finds the change. The next search prepares for what it changed.
TEST_F(SearchHoldTest, SearchesRunSideBySideAndAWriterGoesBeforeLaterOnes) {
  platform::Semaphore inside, release;
  std::thread first([&] {
    withRankedSearch(index, Query("terminal"), {}, [&](const RankedResult&) {
      inside.signal();
      release.wait();
      return 0;
    });
  });
  inside.wait();
  EXPECT_TRUE(index.lock.isHeld());

  auto beside = std::async(std::launch::async, [&] { return listed("notes"); });
  const bool besideAnswered = beside.wait_for(10s) == std::future_status::ready;
  EXPECT_TRUE(besideAnswered) << "a search waited for another";

  std::atomic<bool> appended{false};
  std::thread writer([&] {
    std::lock_guard<IndexLock> held(index.lock);
    tree.add("/docs/terminal 2.txt");
    appended = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(appended) << "a writer got in beside a search";
  auto behindWriter = std::async(std::launch::async, [&] { return listed("terminal 2"); });
  EXPECT_EQ(behindWriter.wait_for(100ms), std::future_status::timeout) << "a search went in before a waiting writer";

  release.signal();
  first.join();
  writer.join();
  EXPECT_TRUE(appended);
  const std::vector<std::string> notes{"/apps/Notes.desktop", "/docs/terminal notes.txt"};
  if (besideAnswered) {
    EXPECT_EQ(beside.get(), notes);
  }
  EXPECT_EQ(behindWriter.get(), std::vector<std::string>{"/docs/terminal 2.txt"});
  // Only the entries-by-name table that the searches started may be left to take up.
  EXPECT_NE(preparation(), Preparation::needed);
}

// After a change, searches that all find the caches stale do not take the
// lock alone one after another: one prepares, and the others read beside it
// as soon as it has, without waiting for its search to end.
TEST_F(SearchHoldTest, AfterAChangeOneSearchPreparesAndTheOthersReadBesideIt) {
  {
    std::lock_guard<IndexLock> held(index.lock);
    tree.add("/docs/terminal 3.txt");
  }
  ASSERT_EQ(preparation(), Preparation::needed);
  // A reader in progress makes the searches that come now wait to prepare.
  index.lock.lock_shared();
  platform::Semaphore inside, release;
  std::thread first([&] {
    withRankedSearch(index, Query("terminal"), {}, [&](const RankedResult&) {
      inside.signal();
      release.wait();
      return 0;
    });
  });
  auto second = std::async(std::launch::async, [&] { return listed("terminal 3"); });
  std::this_thread::sleep_for(100ms);  // both found the caches stale and wait
  index.lock.unlock_shared();
  inside.wait();
  EXPECT_EQ(second.wait_for(10s), std::future_status::ready) << "a search waited for the one that prepared";
  release.signal();
  first.join();
  EXPECT_EQ(second.get(), std::vector<std::string>{"/docs/terminal 3.txt"});
}

}  // namespace
}  // namespace sorvenix::core
