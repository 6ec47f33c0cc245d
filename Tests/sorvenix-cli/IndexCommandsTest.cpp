#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "Support/TemporaryFolder.hpp"
#include "sorvenix-cli/Checks.hpp"
#include "sorvenix-cli/IndexCommands.hpp"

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
    for (const char* path : {"src/", "src/main.c", "src/util/", "src/util/x.c", "lib/", "lib/src/", "lib/src/y.c",
                             "lib/src/z.c", "gone/", "gone/old.c", "notes.txt"}) {
      tree.add(path);
    }
    const std::int32_t gone[] = {tree["gone"]};
    index.markDeleted(gone, true);
  }
};

TEST_F(IndexCommandsTest, DumpWritesLivePathsInIdOrderOverAnyOlderFile) {
  testing::TemporaryFolder folder;
  const std::string file = folder.write("dump.txt", std::string(10000, 'x'));  // a longer older dump
  ASSERT_EQ(dumpPaths(index, file), 0);
  EXPECT_EQ(testing::TemporaryFolder::read(file),
            "/r/src\n/r/src/main.c\n/r/src/util\n/r/src/util/x.c\n/r/lib\n/r/lib/src\n/r/lib/src/y.c\n"
            "/r/lib/src/z.c\n/r/notes.txt\n");
  EXPECT_EQ(dumpPaths(index, folder / "missing/dump.txt"), ENOENT);
  EXPECT_EQ(dumpPaths(index, folder.path()), EISDIR);
}

TEST_F(IndexCommandsTest, SubtreeCountsLiveEntriesBelowEachSpecification) {
  EXPECT_EQ(subtreeCounts(index, "name:src /r/lib"), (Lines{"5\t2\tname:src", "3\t1\t/r/lib"}));
  EXPECT_EQ(subtreeCounts(index, "  /r/src   name:util "), (Lines{"3\t1\t/r/src", "1\t1\tname:util"}));
  EXPECT_EQ(subtreeCounts(index, "/r/notes.txt /r/absent name:gone name:SRC name:"),
            (Lines{"0\t0\t/r/notes.txt", "0\t0\t/r/absent", "0\t0\tname:gone", "0\t0\tname:SRC", "0\t0\tname:"}));
  EXPECT_EQ(subtreeCounts(index, "/r"), (Lines{"9\t1\t/r"}));
}

TEST_F(IndexCommandsTest, CheckLookupFindsEverySampledFolder) {
  const std::string line = checkLookup(index);
  EXPECT_TRUE(line.starts_with("20000 paths, first lookup (builds table) ")) << line;
  EXPECT_NE(line.find(", then "), std::string::npos) << line;
  EXPECT_TRUE(line.ends_with(" per path: MATCH")) << line;
}

TEST_F(IndexCommandsTest, CheckSearchHoldsTheSearchAgainstPlainSubstrings) {
  const auto outcome = [](const std::string& line) {
    const std::size_t at = line.find(" (best of 5): ");
    return line.substr(0, line.find(' ')) + " " + (at == std::string::npos ? line : line.substr(at + 14));
  };
  EXPECT_EQ(outcome(checkSearch(index, "c")), "6 MATCH");
  EXPECT_EQ(outcome(checkSearch(index, "SRC  ")), "2 MATCH");
  EXPECT_EQ(outcome(checkSearch(index, "c .")), "4 MATCH");
  EXPECT_EQ(outcome(checkSearch(index, "absent")), "0 MATCH");
  // Query syntax is plain bytes to the reference.
  EXPECT_EQ(outcome(checkSearch(index, "!c")), "3 MISMATCH (reference 0)");
  const std::string line = checkSearch(index, "c");
  EXPECT_TRUE(line.starts_with("6 results in ")) << line;
}

TEST(CheckLookup, AnIndexWithoutFoldersHasNothingToSample) {
  FileIndex index{"/r"};
  {
    std::lock_guard<core::IndexLock> held(index.lock);
    core::testing::addEntry(index, 0, "file", false);
  }
  EXPECT_EQ(checkLookup(index), "0 paths: no folder to look up");
}

}  // namespace
}  // namespace sorvenix::cli
