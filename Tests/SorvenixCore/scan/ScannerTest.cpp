#include "SorvenixCore/scan/Scanner.hpp"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/DirListing/FileProviderAttribute.hpp"
#include "SorvenixCore/scan/DirReader.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "Support/DeepTree.hpp"
#include "Support/FindOracle.hpp"
#include "Support/MountNamespace.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {
namespace {

namespace dirlisting = platform::dirlisting;
using sorvenix::testing::TemporaryFolder;

// GNU find's answer for root (one device, no links followed), sorted as
// bytes; with prune, folders named node_modules are printed but not entered.
std::vector<std::string> foundPaths(const std::string& root, bool prune = true) {
  return sorvenix::testing::foundPaths(root,
                                       prune ? "\\( -name node_modules -prune -print0 \\) -o -print0" : "-print0");
}

// A tree with the cases a scan must get right.
void makeTree(const TemporaryFolder& t) {
  std::string deep = "deep";
  for (int i = 0; i < 40; ++i) deep += "/" + std::to_string(i);
  t.folder(deep);
  t.write(deep + "/bottom.txt", "");
  t.folder("empty");
  t.folder("caf\xe9 dir/inner\xff");  // names that are not UTF-8
  t.write("caf\xe9 dir/inner\xff/file", "");
  t.write("caf\xe9 dir/file", "");
  t.write("new\nline", "");
  t.folder("\xc3\x89t\xc3\xa9/\xc3\x84");  // "Été/Ä": stored folded forms
  t.link("link-to-dir", t / "deep");
  t.link("dangling", t / "missing");
  t.folder("project/node_modules/pkg/lib");
  t.write("project/node_modules/pkg/index.js", "");
  t.write("project/src.c", "");
  t.folder("many");
  for (int i = 0; i < 300; ++i) t.write("many/f" + std::to_string(i), "");
  for (int i = 0; i < 40; ++i) {
    const std::string d = "many/d" + std::to_string(i);
    t.folder(d);
    for (int j = 0; j < 3; ++j) t.write(d + "/g" + std::to_string(j), "");
  }
}

// Scans root into a new index and returns the difference from find, or "".
// With busyLock, another thread takes the index lock again and again while
// the scan runs, as searches do, so that workers find it taken.
std::string compareWithFind(const std::string& root, int threads, bool busyLock = false) {
  FileIndex index(root);
  Scanner scanner(index, threads);
  scanner.exclusions = ExclusionRules({}, {"node_modules"});
  std::atomic<bool> scanning{true};
  std::thread searcher;
  if (busyLock) {
    searcher = std::thread([&] {
      while (scanning) {
        {
          std::lock_guard held(index.lock);
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::this_thread::yield();
      }
    });
  }
  scanner.scan({{root, 0}});
  scanning = false;
  if (searcher.joinable()) searcher.join();
  const std::vector<std::string> got = testing::livePaths(index);
  const std::vector<std::string> want = foundPaths(root);
  std::string diff;
  std::vector<std::string> extra, missing;
  std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(extra));
  std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
  for (const auto& p : extra) diff += "scanned, not found: " + p + "\n";
  for (const auto& p : missing) diff += "found, not scanned: " + p + "\n";
  if (got.size() != want.size()) diff += "sizes differ\n";  // duplicates
  if (!scanner.errors().empty()) diff += "listing errors\n";
  return diff;
}

TEST(Scanner, FindsWhatFindFinds) {
  TemporaryFolder tmp;
  makeTree(tmp);
  for (int threads : {1, 16}) EXPECT_EQ(compareWithFind(tmp.path(), threads), "") << threads << " threads";
  for (int threads : {1, 4})
    EXPECT_EQ(compareWithFind(tmp.path(), threads, true), "") << threads << " threads, lock busy";
}

// Paths longer than the kernel takes in one call are listed all the same.
TEST(Scanner, FindsWhatFindFindsBelowTheLengthLimitOfAPath) {
  TemporaryFolder tmp;
  ASSERT_GE(sorvenix::testing::makeDeepTree(tmp.folder("deep"), 8000).size(), 8000u);
  for (int threads : {1, 4}) EXPECT_EQ(compareWithFind(tmp.path(), threads), "") << threads << " threads";
}

TEST(Scanner, KeepsAnUnenteredMountAsAnEntry) {
  TemporaryFolder tmp;
  makeTree(tmp);
  const std::string point = tmp.folder("mnt");
  const auto run = sorvenix::testing::runInMountNamespace([&](int out) -> std::string {
    if (mount("none", point.c_str(), "tmpfs", 0, "size=64k") != 0) {
      sorvenix::testing::skipNamespace(out, "mount tmpfs");
    }
    std::FILE* f = std::fopen((point + "/hidden").c_str(), "w");
    if (f != nullptr) std::fclose(f);
    std::string diff = compareWithFind(tmp.path(), 8);
    FileIndex index(tmp.path());
    Scanner scanner(index, 2);
    scanner.scan({{tmp.path(), 0}});
    const auto paths = testing::livePaths(index);
    if (std::find(paths.begin(), paths.end(), point) == paths.end()) diff += "mount point missing\n";
    if (std::find(paths.begin(), paths.end(), point + "/hidden") != paths.end()) diff += "mount entered\n";
    umount(point.c_str());
    return diff;
  });
  if (!run.ran) GTEST_SKIP() << "no mount namespace: " << run.output;
  EXPECT_EQ(run.output, "");
}

TEST(Scanner, SmallCases) {
  TemporaryFolder tmp;
  tmp.write("a", "");
  tmp.write("b", "");
  tmp.folder("excluded/inside");
  {
    // No jobs, or no threads: nothing happens.
    FileIndex index(tmp.path());
    Scanner none(index, 4);
    none.scan({});
    Scanner idle(index, 0);
    idle.scan({{tmp.path(), 0}});
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(none.dirs() + idle.dirs(), 0);
  }
  {
    // A job given to the scan is listed even when the rules exclude it.
    FileIndex index(tmp.path());
    Scanner scanner(index, 2);
    scanner.exclusions = ExclusionRules({}, {"excluded"});
    scanner.scan({{tmp.path(), 0}});
    EXPECT_EQ(testing::livePaths(index), (std::vector<std::string>{tmp / "a", tmp / "b", tmp / "excluded"}));
    EXPECT_EQ(scanner.dirs(), 1);
    std::int32_t excluded = -1;
    for (std::int32_t id = 1; id < index.count(); ++id) {
      if (index.name(id) == "excluded") excluded = id;
    }
    ASSERT_GT(excluded, 0);
    scanner.scan({{tmp / "excluded", excluded}});
    EXPECT_EQ(testing::livePaths(index),
              (std::vector<std::string>{tmp / "a", tmp / "b", tmp / "excluded", tmp / "excluded/inside"}));
    EXPECT_EQ(scanner.dirs(), 3);  // totals add up over scans: excluded and inside
  }
  EXPECT_EQ(Scanner::join("/", "a"), "/a");
  EXPECT_EQ(Scanner::join("/x", "a\xff"), "/x/a\xff");
  // The estimate a new index makes room by: the files the file system holds
  // (these three at least, when it counts them), nothing for a missing path.
  const std::int64_t expected = Scanner::expectedEntries(tmp.path());
  EXPECT_TRUE(expected == 0 || expected >= 3) << expected;
  EXPECT_LE(expected, std::int64_t{1} << 24);
  EXPECT_EQ(Scanner::expectedEntries(tmp / "missing"), 0);
}

TEST(Scanner, PriorityPaths) {
  const std::vector<std::string> priority = {"/Users/ann"};
  struct Row {
    const char* path;
    bool urgent;
  };
  const Row rows[] = {
      {"/", true},
      {"/Users", true},
      {"/Users/ann", true},
      {"/Users/ann/Documents/x", true},
      {"/Applications", false},
      {"/Users/annie", false},
      {"/Users/an", false},
      {"/Usersx", false},
  };
  for (const Row& r : rows) EXPECT_EQ(Scanner::isUrgent(r.path, priority), r.urgent) << r.path;
  EXPECT_FALSE(Scanner::isUrgent("/", {}));

  // A scan with a priority path still finds everything.
  TemporaryFolder tmp;
  makeTree(tmp);
  FileIndex index(tmp.path());
  Scanner scanner(index, 3);
  scanner.priority = {tmp / "many/d7"};
  scanner.scan({{tmp.path(), 0}});
  EXPECT_EQ(testing::livePaths(index), foundPaths(tmp.path(), false));
}

// Listings below a folder named "refused" are refused; listings below
// "Cloud" time out, each waiting until two of them are in progress, so that
// two time-outs of one domain overlap.
std::mutex gateMutex;
std::condition_variable gate;
int waiting = 0;

int faultyOpen(const char* path) {
  const std::string p = path;
  if (p.find("/refused") != std::string::npos) {
    errno = EACCES;
    return -1;
  }
  if (p.find("/Cloud/") != std::string::npos) {
    std::unique_lock lock(gateMutex);
    ++waiting;
    gate.notify_all();
    gate.wait_for(lock, std::chrono::seconds(10), [] { return waiting >= 2; });
    errno = ETIMEDOUT;
    return -1;
  }
  return dirlisting::systemCalls().openFolder(path);
}

DIR* faultyStream(const char* path) {
  if (std::string(path).find("/refused") != std::string::npos) {
    errno = EACCES;
    return nullptr;
  }
  return opendir(path);
}

TEST(Scanner, FailedListingsAreCountedAndStopThere) {
  TemporaryFolder tmp;
  tmp.folder("refused/below");
  tmp.write("refused/file", "");
  tmp.folder("fine");
  static const dirlisting::Calls calls = {faultyOpen, dirlisting::systemCalls().readEntries, faultyStream};
  FileIndex index(tmp.path());
  Scanner scanner(index, 4);
  scanner.listing = &calls;
  std::mutex slowMutex;
  std::vector<std::pair<std::string, std::int32_t>> slow;
  scanner.onSlowFolder = [&](const std::string& path, std::int32_t error, double seconds) {
    std::lock_guard lock(slowMutex);
    EXPECT_GE(seconds, 0.0);
    if (error != 0) slow.emplace_back(path, error);  // a slow machine may add slow listings
  };
  scanner.scan({{tmp.path(), 0}});
  EXPECT_EQ(testing::livePaths(index), (std::vector<std::string>{tmp / "fine", tmp / "refused"}));
  EXPECT_EQ(scanner.dirs(), 3);
  EXPECT_EQ(scanner.errors(), (std::map<std::int32_t, std::int64_t>{{EACCES, 1}}));
  EXPECT_EQ(slow, (std::vector<std::pair<std::string, std::int32_t>>{{tmp / "refused", EACCES}}));
}

TEST(Scanner, TimeOutsInsideACloudDomainGiveUpTheDomain) {
  TemporaryFolder tmp;
  const std::string cloud = tmp.folder("Cloud");
  if (lsetxattr(cloud.c_str(), dirlisting::kFileProviderDomainAttribute, "d", 1, 0) != 0) {
    GTEST_SKIP() << "user extended attributes are not supported here: " << std::strerror(errno);
  }
  for (const char* d : {"Cloud/a/x", "Cloud/b/y", "Cloud/c/z"}) tmp.folder(d);
  EXPECT_EQ(Scanner::fileProviderDomain(tmp / "Cloud/a/x"), cloud);
  EXPECT_EQ(Scanner::fileProviderDomain(cloud), cloud);
  EXPECT_EQ(Scanner::fileProviderDomain(tmp.path()), std::nullopt);

  static const dirlisting::Calls calls = {faultyOpen, dirlisting::systemCalls().readEntries, faultyStream};
  FileIndex index(tmp.path());
  Scanner scanner(index, 2);
  scanner.listing = &calls;
  {
    std::lock_guard lock(gateMutex);
    waiting = 0;
  }
  // The two workers take b and a (stacks are last in, first out) and time
  // out together; c is dropped without being listed.
  NameBatch batch;
  DirReader reader;
  std::int32_t a = -1, b = -1, c = -1;
  {
    std::lock_guard lock(index.lock);
    ASSERT_EQ(reader.read(cloud, batch), 0);
    const std::int32_t first = index.append(batch, 0);
    batch.forEach([&](std::int64_t i, std::string_view name) {
      (name == "a" ? a : name == "b" ? b : c) = first + static_cast<std::int32_t>(i);
    });
  }
  scanner.scan({{tmp / "Cloud/c", c}, {tmp / "Cloud/a", a}, {tmp / "Cloud/b", b}});
  EXPECT_EQ(scanner.skippedDomains(), std::vector<std::string>{cloud});
  EXPECT_EQ(scanner.errors(), (std::map<std::int32_t, std::int64_t>{{ETIMEDOUT, 2}}));
  EXPECT_EQ(scanner.dirs(), 2);
  EXPECT_EQ(index.count(), 4);  // nothing was appended below the domain

  // A time-out outside every domain is only counted.
  const std::string outside = tmp.folder("Plain/Cloud/q");
  FileIndex other(outside);
  Scanner plain(other, 1);
  plain.listing = &calls;
  {
    std::lock_guard lock(gateMutex);
    waiting = 1;  // let it through the gate alone
  }
  plain.scan({{outside, 0}});
  EXPECT_EQ(plain.errors(), (std::map<std::int32_t, std::int64_t>{{ETIMEDOUT, 1}}));
  EXPECT_TRUE(plain.skippedDomains().empty());
}

}  // namespace
}  // namespace sorvenix::core
