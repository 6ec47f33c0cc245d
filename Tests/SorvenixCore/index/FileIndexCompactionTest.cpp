/*
 * Exercises tombstoning and compaction of a FileIndex: markDeleted flags entries and the subtrees
 * below them, and compact then drops those entries, renumbers the survivors and prunes names that
 * nothing uses any more. Ids change when entries go, so the tests compare snapshots keyed by path,
 * taken before and after. Names, folded forms, ranks and boosts are checked as well, since they
 * are keyed by ids that move. Each test holds the index lock for its whole run.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/IndexFixtures.hpp"

namespace sorvenix::core {
namespace {

using testing::addEntry;
using testing::TreeBuilder;

// Looks at the entry's own flag only. An entry appended below a tombstoned folder still reads as
// not deleted here, which is why livePaths also walks the parents.
bool deleted(const FileIndex& index, std::int32_t id) { return index.flags[id] & FileIndex::deletedFlag; }

// Every live path of the index (a live entry below only live folders) with
// its flag byte.
std::map<std::string, std::uint8_t> livePaths(const FileIndex& index) {
  std::map<std::string, std::uint8_t> out;
  for (std::int32_t i = 1; i < index.count(); ++i) {
    bool live = true;
    // The walk ends before entry 0, so the root's flag plays no part, and the root itself is not
    // listed because i starts at 1.
    for (std::int32_t cur = i; cur > 0 && live; cur = index.parent[cur]) live = !deleted(index, cur);
    if (live) out[index.path(i)] = index.flags[i];
  }
  return out;
}

std::set<std::string> poolNames(const FileIndex& index) {
  std::set<std::string> out;
  for (std::uint32_t i = 0; i < index.nameCount(); ++i) out.insert(std::string(index.internedName(i)));
  return out;
}

// Members are built in declaration order: the index, the guard that locks it, then the builder
// that adds entries under that lock. Destruction runs backwards, so the lock is released before
// the index goes away; reordering the members would break this.
class Compaction : public ::testing::Test {
 protected:
  Compaction() : guard(index.lock), tree(index) {
    for (const char* p : {"a/", "a/x", "a/CAF\xc3\x89", "b/", "b/c/", "b/c/only-below-c", "b/y", "d"}) tree.add(p);
  }
  FileIndex index{"/r"};
  std::lock_guard<IndexLock> guard;
  TreeBuilder tree;
};

TEST_F(Compaction, MarkDeletedTombstonesSubtrees) {
  const std::int32_t b = tree["b"];
  // With false the listed folder survives and only what lies below it is marked: b/c,
  // b/c/only-below-c and b/y, hence the count of 3.
  index.markDeleted(std::vector<std::int32_t>{b}, false);
  EXPECT_FALSE(deleted(index, b));
  EXPECT_TRUE(deleted(index, tree["b/c"]));
  EXPECT_TRUE(deleted(index, tree["b/c/only-below-c"]));
  EXPECT_TRUE(deleted(index, tree["b/y"]));
  EXPECT_EQ(index.deletedCount, 3);
  EXPECT_EQ(index.liveCount(), index.count() - 3);

  // Again, with the folder itself, listed twice: only b is new.
  index.markDeleted(std::vector<std::int32_t>{b, b, tree["b/y"]}, true);
  EXPECT_TRUE(deleted(index, b));
  EXPECT_EQ(index.deletedCount, 4);

  index.markDeleted(std::vector<std::int32_t>{}, true);
  EXPECT_EQ(index.deletedCount, 4);
  EXPECT_FALSE(deleted(index, tree["a"]));
  EXPECT_FALSE(deleted(index, tree["d"]));
}

TEST_F(Compaction, NothingToDropChangesNothing) {
  const auto before = livePaths(index);
  const std::int64_t names = index.nameCount();
  index.compact();
  // The version must stay put when no entry is dropped; in the next test it goes to 1.
  EXPECT_EQ(index.layoutVersion, 0);
  EXPECT_EQ(livePaths(index), before);
  EXPECT_EQ(index.nameCount(), names);
}

TEST_F(Compaction, DropsTombstonesAndRenumbers) {
  const std::int32_t c = tree["b/c"];
  const std::int32_t d = tree["d"];
  const std::int32_t caf = tree["a/CAF\xc3\x89"];
  index.markDeleted(std::vector<std::int32_t>{c}, true);
  // A stale child appended below the tombstoned folder, with a child of its
  // own: both go, though deletedCount never counted them.
  const std::int32_t stale = addEntry(index, c, "stale", true);
  addEntry(index, stale, "stale-child", false);
  const std::int64_t counted = index.deletedCount;
  // b/c and b/c/only-below-c make 2; the two entries appended afterwards leave the count alone.
  EXPECT_EQ(counted, 2);
  index.setBoost({{d, 4.0}, {caf, 2.0}, {tree["b/y"], 1.0}});
  index.nameRank = Buffer<std::uint32_t>::zeroed(index.nameCount());
  index.rankedNames = 0;

  const auto expected = livePaths(index);
  std::set<std::string> expectedNames;
  // The text after the last slash is the entry's own name, so "/r/b/y" gives "y". The root's name
  // is the whole path "/r" and livePaths omits the root, so it is added separately.
  for (const auto& [path, flags] : expected) expectedNames.insert(path.substr(path.rfind('/') + 1));
  expectedNames.insert("/r");

  index.compact();

  EXPECT_EQ(index.layoutVersion, 1);
  EXPECT_EQ(index.deletedCount, 0);
  // Six paths survive (a, a/x, a/CAF\xc3\x89, b, b/y and d), and the root makes 7.
  EXPECT_EQ(index.count(), static_cast<std::int64_t>(expected.size()) + 1);
  EXPECT_EQ(livePaths(index), expected);       // every survivor keeps its path and flag byte
  EXPECT_EQ(poolNames(index), expectedNames);  // names only dropped entries used are gone
  // Renumbering has to keep every parent below its children, so that a forward pass over the ids
  // meets a folder before its contents.
  for (std::int32_t i = 1; i < index.count(); ++i) EXPECT_LT(index.parent[i], i);
  EXPECT_EQ(index.path(0), "/r");
  EXPECT_EQ(index.nameId[0], 0u);

  // Folded forms moved with their names.
  std::int32_t newCaf = -1;
  for (std::int32_t i = 0; i < index.count(); ++i) {
    if (index.name(i) == "CAF\xc3\x89") newCaf = i;
  }
  ASSERT_GE(newCaf, 0);
  EXPECT_EQ(index.internedFoldedName(index.nameId[newCaf]), "caf\xc3\xa9");
  // The other surviving names are plain ASCII, so this is the one name with a stored fold.
  EXPECT_EQ(index.unicodeFoldedAt.size(), 1);

  // Boost survives under the new ids.
  std::map<std::string, double> boosted;
  for (const auto& [id, score] : index.boost) boosted[index.path(id)] = score;
  EXPECT_EQ(boosted, (std::map<std::string, double>{{"/r/d", 4.0}, {"/r/a/CAF\xc3\x89", 2.0}, {"/r/b/y", 1.0}}));

  // The name table was emptied and rebuilds on the next interning.
  for (const auto& r : index.allocatedBytes()) {
    if (r.name == "nameTable") {
      EXPECT_EQ(r.bytes, 0);
    }
  }
  const std::uint32_t x = index.nameId[index.lookupPaths(std::vector<std::string>{"/r/a/x"}).at("/r/a/x")];
  EXPECT_EQ(index.intern("x"), x);
  // A name new to the pool gets the old count as its id, while one still in the pool would return
  // a smaller id.
  const std::int64_t namesBefore = index.nameCount();
  EXPECT_EQ(index.intern("stale"), namesBefore);  // dropped, so new again
}

TEST(CompactionNameOrder, RanksCloseGapsAndKeepTies) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  const std::int32_t one = addEntry(index, 0, "one", false);
  const std::int32_t two = addEntry(index, 0, "two", false);
  const std::int32_t three = addEntry(index, 0, "three", false);
  addEntry(index, 0, "unranked", false);
  index.nameRank = Buffer<std::uint32_t>::from({0, 1, 1, 3});  // names: root, one, two, three
  index.rankedNames = 4;
  index.markDeleted(std::vector<std::int32_t>{two}, true);
  // Dropping "two" leaves ranks 0, 1 and 3, and the gap closes to 0, 1, 2. "unranked" has a name
  // id past rankedNames, so it stays without a rank.
  index.compact();
  EXPECT_EQ(index.rankedNames, 3);
  EXPECT_EQ(std::vector<std::uint32_t>(index.nameRank.begin(), index.nameRank.end()),
            (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(index.internedName(1), "one");
  EXPECT_EQ(index.internedName(2), "three");
  EXPECT_EQ(index.internedName(3), "unranked");
  (void)one;
  (void)three;

  // A tie that survives stays a tie.
  index.nameRank = Buffer<std::uint32_t>::from({0, 1, 1, 2});
  index.rankedNames = 4;
  index.markDeleted(std::vector<std::int32_t>{3}, true);  // "unranked" (entry 3 now)
  index.compact();
  // "unranked" alone held rank 2, so its removal opens no gap, and "one" and "three" go on sharing
  // rank 1.
  EXPECT_EQ(std::vector<std::uint32_t>(index.nameRank.begin(), index.nameRank.end()),
            (std::vector<std::uint32_t>{0, 1, 1}));
}

}  // namespace
}  // namespace sorvenix::core

namespace sorvenix::core {
namespace {

#ifndef NDEBUG
// Built only without NDEBUG, the setting in which the standard assert is active. The statement
// dies in a child process, so the test's own index is untouched, and the threadsafe style makes
// that child run the test binary anew instead of carrying on from a fork.
TEST(CompactionDeathTest, TheRootIsNeverTombstoned) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  EXPECT_DEATH(index.markDeleted(std::vector<std::int32_t>{0}, true), "root entry");
}
#endif

}  // namespace
}  // namespace sorvenix::core
