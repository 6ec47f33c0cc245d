/*
 * Covers the index's basic operations: naming entries, appending batches, tombstoning, compacting,
 * boosting and locking. An entry is a position in parallel arrays (name id, parent, flags), and
 * its name is a position in a shared byte pool, so equal names are stored once. Paths are put
 * together by following parents up to entry 0, the root. Changes need the index lock held
 * exclusively, which is why nearly every test takes it first and the death tests at the end leave
 * it out or share it.
 */
#include "SorvenixCore/index/FileIndex.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

#include "SorvenixCore/IndexFixtures.hpp"

namespace sorvenix::core {
namespace {

using testing::addEntry;
using testing::TreeBuilder;

// Looks a row up by its label. An unknown label records a test failure and returns -1, so a
// renamed row cannot pass unnoticed as a size of zero.
std::int64_t row(const FileIndex& index, const std::string& name) {
  for (const auto& r : index.allocatedBytes()) {
    if (r.name == name) return r.bytes;
  }
  ADD_FAILURE() << "no row " << name;
  return -1;
}

// The root is a full entry with a name of its own: name 0 holds the whole root path, not its last
// part, and its parent is -1.
TEST(FileIndex, NewIndexHoldsOnlyTheRoot) {
  for (const std::string root : {"/", "/Volumes/Data", "/home/ann"}) {
    FileIndex index(root);
    std::lock_guard guard(index.lock);
    EXPECT_EQ(index.count(), 1);
    EXPECT_EQ(index.liveCount(), 1);
    EXPECT_EQ(index.nameCount(), 1);
    EXPECT_EQ(index.path(0), root);
    EXPECT_TRUE(index.isDir(0));
    EXPECT_EQ(index.parent[0], -1);
    EXPECT_EQ(index.flags[0], FileIndex::dirFlag);
    EXPECT_EQ(index.nameRange(0), (FileIndex::ByteRange{0, static_cast<std::int64_t>(root.size())}));
    EXPECT_EQ(index.name(0), root);
    // The pool ends each name with a 0 byte: "/" takes 2 bytes and "/Volumes/Data" takes 13 + 1 =
    // 14. nameRange leaves that byte out.
    EXPECT_EQ(index.names.count(), static_cast<std::int64_t>(root.size() + 1));
    EXPECT_EQ(index.lastEventId, 0u);
    EXPECT_EQ(index.historyId, "");
    EXPECT_EQ(index.layoutVersion, 0);

    const auto rows = index.allocatedBytes();
    // Pins the order of the rows as well as their labels. A new array in the index needs a row
    // here too.
    const std::vector<std::string> expected{"names",   "nameStart", "nameTable", "nameId",
                                            "parent",  "flags",     "nameRank",  "unicodeFolded",
                                            "dirKeys", "boost",     "places",    "spelledNames"};
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].name, expected[i]);
    // The hash table for looking names up does not exist until the first intern asks for it, so an
    // index that is just read does not pay for it.
    EXPECT_EQ(row(index, "nameTable"), 0);
    EXPECT_EQ(row(index, "names"), static_cast<std::int64_t>(root.size() + 1));
  }
}

// A root of "/" must not produce a double slash, while any other root needs one added. A trailing
// "/" tells the tree builder to make a folder and is not part of the stored name.
TEST(FileIndex, PathsJoinNamesBelowTheRoot) {
  struct Case {
    std::string root;
    std::string relative;
    std::string path;
  };
  const Case cases[] = {
      {"/", "Users/", "/Users"},
      {"/", "Users/ann/notes.txt", "/Users/ann/notes.txt"},
      {"/Volumes/Data", "b/c", "/Volumes/Data/b/c"},
      {"/Volumes/Data", "b/", "/Volumes/Data/b"},
      // Names are raw bytes: an undecodable name stays exactly as it is.
      {"/srv", "bad\xff/x\xc3", "/srv/bad\xff/x\xc3"},
  };
  for (const Case& c : cases) {
    FileIndex index(c.root);
    std::lock_guard guard(index.lock);
    TreeBuilder tree(index);
    const std::int32_t id = tree.add(c.relative);
    EXPECT_EQ(index.path(id), c.path) << c.root << " " << c.relative;
  }
  FileIndex index("/r");
  std::lock_guard guard(index.lock);
  // -1 is what the root has for a parent, and it reads as the root path itself.
  EXPECT_EQ(index.path(-1), "/r");
}

TEST(FileIndex, InterningFindsExactBytesOnly) {
  FileIndex index("/data");
  std::lock_guard guard(index.lock);
  const std::uint32_t a = index.intern("Notes");
  EXPECT_EQ(index.intern("Notes"), a);
  EXPECT_NE(index.intern("notes"), a);   // letter case makes another name
  // Were the root path findable, a child with the same bytes would share name 0. It gets a name id
  // of its own instead.
  EXPECT_NE(index.intern("/data"), 0u);  // the root path is never found as a child name
  const std::uint32_t empty = index.intern("");
  EXPECT_EQ(index.intern(""), empty);
  EXPECT_EQ(index.internedName(empty), "");
  EXPECT_EQ(index.internedName(a), "Notes");
  // The root path, "Notes", "notes", "/data" as a child name, and the empty name, which is a valid
  // name like the others.
  EXPECT_EQ(index.nameCount(), 5);
  // The folded form is kept only for a new name.
  const std::uint32_t cap = index.intern("\xc3\x89T\xc3\x89", std::string_view("\xc3\xa9t\xc3\xa9"));
  // The folded form offered with a known name is ignored, so callers can pass one without looking
  // the name up first.
  EXPECT_EQ(index.intern("\xc3\x89T\xc3\x89", std::string_view("other")), cap);
  EXPECT_EQ(index.internedFoldedName(cap), "\xc3\xa9t\xc3\xa9");
  // The flag says that a separate folded form is stored. Without it the folded name is simply the
  // raw name, as the last line shows: capital A to Z are left for the reader to lower.
  EXPECT_EQ(index.nameFlags[cap], FileIndex::unicodeFlag);
  EXPECT_EQ(index.internedFoldedName(a), "Notes");
}

// Pins the exact point of growth. The table starts with 1024 slots of 8 bytes, and the numbers fit
// a check that leaves room for one more name: 682 × 3 = 2046 stays within 2 × 1024 = 2048, while
// 683 × 3 = 2049 does not.
TEST(FileIndex, NameTableGrowsPastTwoThirds) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  index.intern("n0");
  EXPECT_EQ(row(index, "nameTable"), 8 * 1024);  // slots: ids and hash bits
  // Names present now: the root and n0. Fill up to 681 present.
  for (int i = 1; i < 680; ++i) index.intern("n" + std::to_string(i));
  ASSERT_EQ(index.nameCount(), 681);
  index.intern("n680");  // finds 681 present: no rebuild
  EXPECT_EQ(row(index, "nameTable"), 8 * 1024);
  ASSERT_EQ(index.nameCount(), 682);
  // The size check comes before the lookup, so even a call that adds nothing can rebuild the
  // table.
  index.intern("n0");  // finds 682 present: rebuilds first, even for a known name
  EXPECT_EQ(row(index, "nameTable"), 8 * 2048);
  // After the rebuild every older name must still be found under its id. A name lost from the
  // table would be interned again and push the count past 682.
  for (int i = 0; i <= 680; ++i)
    EXPECT_EQ(index.internedName(index.intern("n" + std::to_string(i))), "n" + std::to_string(i));
  EXPECT_EQ(index.nameCount(), 682);
}

TEST(FileIndex, RoomMadeAheadChangesNoContent) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  const std::int32_t p = addEntry(index, 0, "folder", true);
  // Asking for less room than is in use must not shrink or cut off the arrays.
  index.reserve(1);  // less than it holds: nothing moves
  index.reserve(5000);
  ASSERT_EQ(index.count(), 2);
  EXPECT_EQ(index.path(p), "/folder");
  NameBatch batch;
  // Three rounds over a thousand names, so 3000 entries bring 1000 new names. Even positions are
  // folders.
  for (int i = 0; i < 3000; ++i) batch.add("name" + std::to_string(i % 1000), i % 2 == 0, false);
  const std::int32_t first = index.append(batch, p);
  ASSERT_EQ(index.count(), 3002);
  EXPECT_EQ(index.nameCount(), 1002);  // the root path, "folder" and the thousand names
  // Position 1999 gives 1999 % 1000 = 999, hence "name999"; position 1998 is even and so a folder.
  EXPECT_EQ(index.path(first + 1999), "/folder/name999");
  EXPECT_EQ(index.flags[first + 1998], FileIndex::dirFlag);
  for (const auto& r : index.allocatedBytes()) {
    if (r.name == "nameId") {
      // Four bytes for each of the 3002 entries, although room for 5000 was reserved.
      EXPECT_EQ(r.bytes, 4 * 3002);  // what is used, not what was set aside
    }
  }
}

// A batch takes consecutive ids in the order it was filled, and append returns the first of them.
// Callers rely on this to work out the id of any entry as first plus its position.
TEST(FileIndex, AppendAddsABatchInOrder) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  const std::int32_t p = addEntry(index, 0, "folder", true);

  NameBatch empty;
  // An empty batch returns the id that the next entry would get and adds nothing, so the value
  // must not be used as an existing entry.
  EXPECT_EQ(index.append(empty, p), index.count());
  EXPECT_EQ(index.count(), 2);

  NameBatch batch;
  batch.add("readme.TXT", false, false);
  batch.add("CAF\xc3\x89", true, true);    // capitals: stores a folded form
  batch.add("caf\xc3\xa9", false, false);  // already folded: none
  ASSERT_EQ(batch.count(), 3);
  // Just one of the three names needs a stored form: "readme.TXT" has ASCII capitals only, and the
  // last name folds to itself. The stored form carries its position in the batch, so append can
  // pair it with the right name.
  ASSERT_EQ(batch.unicodeFolded.size(), 1u);
  EXPECT_EQ(batch.unicodeFolded[0].position, 1);
  EXPECT_EQ(batch.unicodeFolded[0].bytes, "caf\xc3\xa9");

  const std::int32_t first = index.append(batch, p);
  EXPECT_EQ(first, 2);
  ASSERT_EQ(index.count(), 5);
  const char* names[] = {"readme.TXT", "CAF\xc3\x89", "caf\xc3\xa9"};
  // The unicode bit follows the stored folded form, not the presence of non-ASCII bytes, so the
  // third name has no flag.
  const std::uint8_t flags[] = {0, FileIndex::dirFlag | FileIndex::unicodeFlag, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(index.parent[first + k], p);
    EXPECT_EQ(index.name(first + k), names[k]);
    EXPECT_EQ(index.flags[first + k], flags[k]) << k;
  }
  EXPECT_EQ(index.path(first + 1), "/folder/CAF\xc3\x89");
  // "readme.TXT" is 10 bytes long, and the range stops before the terminating 0 byte.
  EXPECT_EQ(index.nameRange(first),
            (FileIndex::ByteRange{index.nameStart[index.nameId[first]], index.nameStart[index.nameId[first]] + 10}));

  // A name seen again shares its id and brings its unicode bit along.
  batch.reset();
  EXPECT_EQ(batch.count(), 0);
  batch.add("CAF\xc3\x89", false, false);
  // The same name under another parent and this time a file: the name id is shared, while the
  // folder bit belongs to the entry and is not carried over.
  const std::int32_t again = index.append(batch, 0);
  EXPECT_EQ(index.nameId[again], index.nameId[first + 1]);
  EXPECT_EQ(index.flags[again], FileIndex::unicodeFlag);

  int seen = 0;
  // The empty second name has no bytes of its own, yet it must still be visited and given its
  // position.
  NameBatch two;
  two.add("x", false, false);
  two.add("", false, false);
  two.forEach([&](std::int64_t position, std::string_view name) {
    EXPECT_EQ(name, position == 0 ? "x" : "");
    ++seen;
  });
  EXPECT_EQ(seen, 2);
}

// The count is kept between calls: appends, tombstones and compaction must
// each make it count again.
TEST(FileIndex, LiveFolderCountFollowsEveryChange) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  EXPECT_EQ(index.liveFolderCount(), 1);  // the root
  const std::int32_t a = addEntry(index, 0, "a", true);
  addEntry(index, a, "file", false);
  const std::int32_t b = addEntry(index, a, "b", true);
  EXPECT_EQ(index.liveFolderCount(), 3);
  addEntry(index, b, "c", true);
  EXPECT_EQ(index.liveFolderCount(), 4);
  // Tombstoning b takes c below it along, so the count falls from 4 to 2: the root and a.
  index.markDeleted(std::span<const std::int32_t>(&b, 1), true);
  EXPECT_EQ(index.liveFolderCount(), 2);
  index.compact();
  // Compaction drops the tombstones but no live folder, so the number must come out the same after
  // the recount.
  EXPECT_EQ(index.liveFolderCount(), 2);
  addEntry(index, 0, "d", true);
  EXPECT_EQ(index.liveFolderCount(), 3);
}

// The boost table and the boost bit in the flags say the same thing twice; a search that trusted
// one while the other was stale would go wrong. Setting a new table replaces the old one entirely.
TEST(FileIndex, SetBoostKeepsTheBitInStep) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  const std::int32_t a = tree.add("a");
  const std::int32_t b = tree.add("b");
  const std::int32_t c = tree.add("c/");
  const std::int32_t d = tree.add("c/d");
  index.markDeleted(std::vector<std::int32_t>{c}, false);  // d is tombstoned

  index.setBoost({{a, 1.5}, {b, 2.0}});
  EXPECT_TRUE(index.flags[a] & FileIndex::boostFlag);
  EXPECT_TRUE(index.flags[b] & FileIndex::boostFlag);

  // The root, a negative id, an id one past the last entry and a tombstoned entry are all skipped
  // without an error, which leaves b with its new value.
  index.setBoost({{0, 1.0}, {-3, 1.0}, {static_cast<std::int32_t>(index.count()), 1.0}, {d, 1.0}, {b, 3.0}});
  EXPECT_FALSE(index.flags[a] & FileIndex::boostFlag);  // cleared though the new table omits it
  EXPECT_TRUE(index.flags[b] & FileIndex::boostFlag);
  EXPECT_FALSE(index.flags[0] & FileIndex::boostFlag);
  EXPECT_FALSE(index.flags[d] & FileIndex::boostFlag);
  EXPECT_EQ(index.boost, (std::unordered_map<std::int32_t, double>{{b, 3.0}}));
  EXPECT_GT(row(index, "boost"), 0);
}

// The view gives readers plain access to the arrays while the lock is held, and withNameView hands
// back whatever the callback returns.
TEST(FileIndex, NameViewReadsTheCurrentArrays) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  TreeBuilder tree(index);
  tree.add("Docs/");
  const std::int32_t upper = tree.add("Docs/\xc3\x85r");  // Å: stored form "år"
  const std::int64_t total = index.withNameView([&](const NameView& view) {
    EXPECT_EQ(view.nameCount(), index.nameCount());
    EXPECT_EQ(static_cast<std::int64_t>(view.ids.size()), index.count());
    // end is the used length of the byte pool, the position just behind the last name's
    // terminator.
    EXPECT_EQ(view.end, index.names.count());
    EXPECT_EQ(view.name(view.ids[upper]), "\xc3\x85r");
    EXPECT_EQ(view.foldedName(view.ids[upper]), "\xc3\xa5r");
    EXPECT_EQ(view.foldedName(view.ids[1]), "Docs");  // raw; readers lower A-Z themselves
    return view.end;
  });
  EXPECT_EQ(total, index.names.count());
}

// The lock knows which thread holds it, which is what lets the index assert that its caller locked
// it.
TEST(FileIndex, LockRecordsItsOwner) {
  FileIndex index("/");
  EXPECT_FALSE(index.lock.isHeld());
  {
    std::unique_lock guard(index.lock);
    EXPECT_TRUE(index.lock.isHeldByCurrentThread());
    // Each variable starts with the opposite of what is expected, so a thread body that did not
    // run would fail the test. join comes before the reads, which makes them free of a data race.
    bool otherSeesHeld = false;
    bool otherOwns = true;
    bool otherGotIt = true;
    std::thread([&] {
      otherSeesHeld = index.lock.isHeld();
      otherOwns = index.lock.isHeldByCurrentThread();
      otherGotIt = index.lock.try_lock();
    }).join();
    EXPECT_TRUE(otherSeesHeld);
    EXPECT_FALSE(otherOwns);
    EXPECT_FALSE(otherGotIt);
  }
  EXPECT_FALSE(index.lock.isHeld());
}

#ifndef NDEBUG
// Compiled in debug builds only, since NDEBUG removes the assertion that should end the process.
TEST(FileIndexDeathTest, ChangingWithoutTheLockAsserts) {
  // This style runs the test binary afresh for the dying statement in place of merely forking,
  // which matters where other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FileIndex index("/");
  NameBatch batch;
  batch.add("x", false, false);
  EXPECT_DEATH(index.append(batch, 0), "index lock");
}

// Readers share the lock: a change, or a search that would bring its caches
// up to date, under a shared hold is caught.
TEST(FileIndexDeathTest, WritingUnderASharedHoldAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FileIndex index("/");
  NameBatch batch;
  batch.add("x", false, false);
  // The shared hold is taken inside the statement, so it exists in the child process alone and the
  // parent's index stays unlocked. The expected message differs from the one for no lock at all,
  // which tells the two failures apart.
  EXPECT_DEATH(
      {
        std::shared_lock held(index.lock);
        index.append(batch, 0);
      },
      "held alone");
  EXPECT_DEATH(
      {
        std::shared_lock held(index.lock);
        index.search("x");
      },
      "held alone");
}
#endif

}  // namespace
}  // namespace sorvenix::core
