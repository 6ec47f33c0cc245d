/*
 * Builds small indexes in memory and checks the index commands against counts, lines and orders
 * worked out by hand. The commands return their report as text or an error number, and timings in
 * that text are cut away before the comparison. Entries, tombstones and boosts are changed with
 * index.lock held; the commands are called after it is released, while referenceOrder runs with it
 * held by the test.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "Support/TemporaryFolder.hpp"
#include "sorvenix-cli/Checks.hpp"
#include "sorvenix-cli/IndexCommands.hpp"
#include "sorvenix-cli/ReferenceOrder.hpp"

namespace sorvenix::cli {
namespace {

using core::FileIndex;
using Lines = std::vector<std::string>;

// /r with two folders named "src" at different depths, a file, and a
// tombstoned subtree.
class IndexCommandsTest : public ::testing::Test {
 protected:
  FileIndex index{"/r"};
  core::testing::TreeBuilder tree{index};

  void SetUp() override {
    std::lock_guard<core::IndexLock> held(index.lock);
    // A trailing slash makes a folder. The order of this list becomes the id order, which the dump
    // test expects back line by line.
    for (const char* path : {"src/", "src/main.c", "src/util/", "src/util/x.c", "lib/", "lib/src/", "lib/src/y.c",
                             "lib/src/z.c", "gone/", "gone/old.c", "notes.txt"}) {
      tree.add(path);
    }
    // Only the folder's id is passed, yet gone/old.c must be missing too from the dump and the
    // counts.
    const std::int32_t gone[] = {tree["gone"]};
    index.markDeleted(gone, true);
  }
};

TEST_F(IndexCommandsTest, DumpWritesLivePathsInIdOrderOverAnyOlderFile) {
  sorvenix::testing::TemporaryFolder folder;
  // Far longer than the new dump, so any x left behind would show that the old file was not cut.
  const std::string file = folder.write("dump.txt", std::string(10000, 'x'));  // a longer older dump
  ASSERT_EQ(dumpPaths(index, file), 0);
  EXPECT_EQ(sorvenix::testing::TemporaryFolder::read(file),
            "/r/src\n/r/src/main.c\n/r/src/util\n/r/src/util/x.c\n/r/lib\n/r/lib/src\n/r/lib/src/y.c\n"
            "/r/lib/src/z.c\n/r/notes.txt\n");
  // A failure comes back as the errno value: a missing parent folder here, a folder in place of
  // the file below.
  EXPECT_EQ(dumpPaths(index, folder / "missing/dump.txt"), ENOENT);
  EXPECT_EQ(dumpPaths(index, folder.path()), EISDIR);
}

TEST_F(IndexCommandsTest, SubtreeCountsLiveEntriesBelowEachSpecification) {
  // The columns are live entries below, folders matched, and the specification. /r/src has 3
  // entries below it and /r/lib/src has 2, so name:src gives 5 over 2 folders.
  EXPECT_EQ(subtreeCounts(index, "name:src /r/lib"), (Lines{"5\t2\tname:src", "3\t1\t/r/lib"}));
  EXPECT_EQ(subtreeCounts(index, "  /r/src   name:util "), (Lines{"3\t1\t/r/src", "1\t1\tname:util"}));
  // A file, an absent path, a tombstoned folder, a name in other case and an empty name match no
  // folder, and each still gets its line of zeros.
  EXPECT_EQ(subtreeCounts(index, "/r/notes.txt /r/absent name:gone name:SRC name:"),
            (Lines{"0\t0\t/r/notes.txt", "0\t0\t/r/absent", "0\t0\tname:gone", "0\t0\tname:SRC", "0\t0\tname:"}));
  // Eleven entries were added and two are tombstoned, which leaves 9; the root does not count
  // itself.
  EXPECT_EQ(subtreeCounts(index, "/r"), (Lines{"9\t1\t/r"}));
}

TEST_F(IndexCommandsTest, CheckLookupFindsEverySampledFolder) {
  // The tree has far fewer than 20000 folders, so the sample repeats them.
  const std::string line = checkLookup(index);
  EXPECT_TRUE(line.starts_with("20000 paths, first lookup (builds table) ")) << line;
  EXPECT_NE(line.find(", then "), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" per path: MATCH")) << line;
}

TEST_F(IndexCommandsTest, CheckSearchHoldsTheSearchAgainstPlainSubstrings) {
  // Keeps the count and the verdict and drops the timing between them; 14 is the length of the
  // marker searched for. A line without the marker is kept whole, so that a failure shows it.
  const auto outcome = [](const std::string& line) {
    const std::size_t at = line.find(" (best of 5): ");
    return line.substr(0, line.find(' ')) + " " + (at == std::string::npos ? line : line.substr(at + 14));
  };
  // Names are searched, not paths: src, main.c, x.c, lib/src, y.c and z.c hold a "c", while
  // src/util does not count.
  EXPECT_EQ(outcome(checkSearch(index, "c")), "6 MATCH");
  EXPECT_EQ(outcome(checkSearch(index, "SRC  ")), "2 MATCH");
  // Both terms must be in the name, which leaves the four .c files and drops the two src folders.
  EXPECT_EQ(outcome(checkSearch(index, "c .")), "4 MATCH");
  EXPECT_EQ(outcome(checkSearch(index, "absent")), "0 MATCH");
  // Query syntax is plain bytes to the reference.
  EXPECT_EQ(outcome(checkSearch(index, "!c")), "3 MISMATCH (reference 0)");
  const std::string line = checkSearch(index, "c");
  EXPECT_TRUE(line.starts_with("6 results in ")) << line;
}

// The ordering of search results and of every entry held against the
// reference order: with far places, a boost, natural numbers and case.
TEST(CheckOrder, FastOrderingsMatchTheReference) {
  FileIndex index{"/r"};
  core::testing::TreeBuilder tree{index};
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    for (const char* path : {"Report/", "report.pdf", "docs/report10.txt", "docs/report2.txt", "docs/report.tar.gz",
                             "docs/_report", "docs/old_report", ".cache/report", "node_modules/report.js", "a02", "a2",
                             "a10", "Z/", "z.txt", "REPORT.md", "caf\xc3\xa9 report"}) {
      tree.add(path);
    }
  }
  const auto outcome = [](const std::string& line) { return line.substr(line.rfind(": ") + 2); };
  for (const char* text : {"*", "report", "Report", "a", "docs report", "rep*", "report|a2", "ext:txt", "zzz"}) {
    EXPECT_EQ(outcome(checkSort(index, text)), "MATCH") << text;
  }
  EXPECT_EQ(outcome(checkAll(index)), "MATCH");
  // The same checks are repeated with the name order built, as the result must not depend on it.
  index.buildNameOrder();
  EXPECT_EQ(outcome(checkSort(index, "report")), "MATCH");
  EXPECT_EQ(outcome(checkAll(index)), "MATCH");

  // A boost lifts an entry out of the far places and ahead of its tier.
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    index.setBoost({{tree[".cache/report"], 3.0}, {tree["docs/old_report"], 1.0}});
  }
  for (const char* text : {"*", "report", "old"}) EXPECT_EQ(outcome(checkSort(index, text)), "MATCH") << text;
  // Boosted entries lead one order but not the other.
  EXPECT_EQ(outcome(checkAll(index)), "MISMATCH");
  const std::string line = checkSort(index, "report");
  // Eleven of the names hold "report" in some case, among them the two in far places.
  EXPECT_TRUE(line.starts_with("11 results, sorted in ")) << line;
  EXPECT_NE(line.find(", 0 unranked entries: "), std::string::npos) << line;
}

TEST(CheckOrder, ReferenceOrderOfAQuery) {
  FileIndex index{"/r"};
  core::testing::TreeBuilder tree{index};
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    for (const char* path : {"x/readme.md", "x/read.me", "x/_read.me", "x/thread", "x/threads", "x/Read/", ".h/read"}) {
      tree.add(path);
    }
  }
  std::lock_guard<core::IndexLock> held(index.lock);
  std::vector<std::int32_t> ids;
  // Id 0 is the root, so the ids start at 1. x and .h were not in the list of paths but are
  // entries too, hence nine results from seven paths.
  for (std::int32_t id = 1; id < index.count(); ++id) ids.push_back(id);
  std::vector<std::string> paths;
  for (const std::int32_t id : referenceOrder(ids, std::string_view("read"), index)) paths.push_back(index.path(id));
  // Tiers (a name without the term is infix), folders first within one;
  // far places last.
  EXPECT_EQ(paths, (std::vector<std::string>{"/r/x/Read", "/r/x/read.me", "/r/x/_read.me", "/r/x/readme.md", "/r/x",
                                             "/r/x/threads", "/r/x/thread", "/r/.h/read", "/r/.h"}));
}

TEST(CheckLookup, AnIndexWithoutFoldersHasNothingToSample) {
  FileIndex index{"/r"};
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    // The root is the only folder here, and it is not sampled.
    core::testing::addEntry(index, 0, "file", false);
  }
  EXPECT_EQ(checkLookup(index), "0 paths: no folder to look up");
}

}  // namespace
}  // namespace sorvenix::cli
