// The watcher without the kernel: name hashes and fingerprints, the sorting
// of a batch, the folder comparisons and their cache, the replay plan, and
// whole batches of made-up events over small trees on disk.
#include "SorvenixCore/watch/Watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/WatcherSupport.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::core {

// Reaches the watcher's private steps. The queue is idle whenever a test
// calls these directly from its own thread.
struct WatcherTestAccess {
  using Batch = Watcher::Batch;
  using Listing = Watcher::Listing;
  using ProbePair = Watcher::ProbePair;
  using ChildMap = Watcher::ChildMap;
  using Outcome = Watcher::Outcome;

  static Batch sort(Watcher& w, const std::vector<platform::fileevents::FileEvent>& events) { return w.sort(events); }
  static std::string cleanedPath(std::string path, std::string_view prefix) {
    return Watcher::cleanedPath(std::move(path), prefix);
  }
  // The hashes must be taken before names is moved into the result, because the move leaves it
  // without its entries. Like the lists the watcher builds itself, the listing then carries names,
  // hashes and fingerprint that belong together.
  static Listing listing(std::string path, NameBatch names) {
    Watcher::ListingHashes h = Watcher::hashes(names);
    return {std::move(path), std::move(names), std::move(h.hashes), h.fingerprint};
  }
  static std::optional<ChildMap> childMap(Watcher& w, std::span<const std::int32_t> children) {
    return w.childMap(children);
  }
  static std::int64_t diff(Watcher& w, std::int32_t dir, const std::string& path, const ChildMap& existing,
                           const Listing& listing, std::vector<Scanner::Job>& jobs) {
    return w.diff(dir, path, existing, listing, jobs);
  }
  static std::int64_t apply(Watcher& w, const std::vector<ProbePair>& pairs, std::int32_t dir, const std::string& path,
                            const ChildMap& existing, std::vector<Scanner::Job>& jobs) {
    return w.apply(pairs, dir, path, existing, jobs);
  }
  // The caller must already hold the index lock; WatcherCompareTest holds it for the whole test.
  // Only listings are passed in, so the outcome counts come from folder comparisons alone.
  static Outcome applyLocked(Watcher& w, std::vector<Listing>& listings) {
    DirReader reader;
    return w.applyLocked({}, listings, {}, reader);
  }
  static void planReplay(Watcher& w, std::uint64_t from) { w.planReplay(from); }
  static double replayDelay(Watcher& w) { return w.replayDelay_; }
  // Returns a reference so that a test can set the counter just below its bound instead of caching
  // hundreds of thousands of children.
  static std::int64_t& cachedChildren(Watcher& w) { return w.cachedChildren_; }
  static std::unordered_map<std::int32_t, Watcher::DirState>& dirStates(Watcher& w) { return w.dirStates_; }
  // Looks on the watcher's queue, so it waits for work queued earlier. The compare tests use
  // dirStates() directly instead, because nothing runs on the queue there.
  static bool hasState(Watcher& w, std::int32_t dir) {
    return w.sync([&] { return w.dirStates_.contains(dir); });
  }
  // A plain read without sync: a test that has delivered events must call this from inside a sync
  // block.
  static std::int64_t relistsPending(Watcher& w) { return w.relistsPending_; }
  static bool hasStream(Watcher& w) {
    return w.sync([&] { return w.stream_ != nullptr; });
  }
};

namespace {

using Access = WatcherTestAccess;
using platform::fileevents::FileEvent;
using testing::TreeBuilder;
using namespace platform::fileevents::eventflag;
using Probe = DirReader::Probe;

// The third argument of add marks a mount point, so no folder built here is one and each new
// folder among them is expected to be scanned.
NameBatch batchOf(std::initializer_list<std::pair<std::string_view, bool>> entries) {
  NameBatch batch;
  for (const auto& [name, isDir] : entries) batch.add(name, isDir, false);
  return batch;
}

TEST(WatcherHashes, GoldenValues) {
  // The kind is part of the hash: the same name gives different values as a file and as a folder.
  // That is what lets a comparison see a file replaced by a folder of the same name as two
  // changes.
  EXPECT_EQ(Watcher::nameHash("abc", false), 0x0dd490490804b508ull);
  EXPECT_EQ(Watcher::nameHash("abc", true), 0xae806b2cdc26d551ull);
  EXPECT_EQ(Watcher::nameHash("", false), 0xf52a15e9a9b5e89bull);

  EXPECT_EQ(Watcher::hashes(NameBatch()).fingerprint, Watcher::Fingerprint{});
  // The fingerprint holds the count, the wrapping sum and the XOR of the name hashes. For the two
  // values above, 0x0dd490490804b508 + 0xae806b2cdc26d551 = 0xbc54fb75e42b8a59, and their XOR is
  // 0xa354fb65d4226059.
  const Watcher::Fingerprint both{2, 0xbc54fb75e42b8a59ull, 0xa354fb65d4226059ull};
  // Both orders must give one fingerprint, since a folder may be read in a different order each
  // time. Sum and XOR do not depend on order.
  for (const NameBatch& batch : {batchOf({{"abc", false}, {"abc", true}}), batchOf({{"abc", true}, {"abc", false}})}) {
    const Watcher::ListingHashes h = Watcher::hashes(batch);
    EXPECT_EQ(h.fingerprint, both);
    ASSERT_EQ(h.hashes.size(), 2u);
    // Unlike the fingerprint, the hashes keep the order of the batch, so hash i belongs to name i.
    EXPECT_EQ(h.hashes[0], Watcher::nameHash("abc", batch.isDir[0] != 0));
  }
  // Bytes, not text: no folding, no normalisation.
  EXPECT_NE(Watcher::nameHash("A", false), Watcher::nameHash("a", false));
  // Two spellings of the same visible letter: one precomposed code point, and an e followed by a
  // combining accent. They count as different names.
  EXPECT_NE(Watcher::nameHash("\xc3\xa9", false), Watcher::nameHash("e\xcc\x81", false));
}

TEST(WatcherBatch, CleaningPaths) {
  const std::string_view data = "/System/Volumes/Data";
  // The prefix goes only where a slash and a further name follow it: DataX merely starts with the
  // same letters, and the volume's own path would become empty. Trailing slashes go too, but a
  // path of nothing but slashes keeps one, so the root stays "/".
  const std::pair<std::string, std::string> cases[] = {
      {"/System/Volumes/Data/Users/a/b.txt", "/Users/a/b.txt"},
      {"/Users/a/", "/Users/a"},
      {"/", "/"},
      {"//", "/"},
      {"/System/Volumes/Data", "/System/Volumes/Data"},
      {"/System/Volumes/DataX/a", "/System/Volumes/DataX/a"},
  };
  for (const auto& [path, cleaned] : cases) EXPECT_EQ(Access::cleanedPath(path, data), cleaned) << path;
  // No data volume here: only trailing slashes go.
  EXPECT_EQ(Access::cleanedPath("/System/Volumes/Data/Users/a//", ""), "/System/Volumes/Data/Users/a");
}

TEST(WatcherBatch, SortTable) {
  // Rows fill the fields by position and the later ones have defaults, so a row may stop after its
  // last unusual value. A new field belongs at the end, or each longer row shifts.
  struct Case {
    const char* what;
    std::vector<FileEvent> events;
    // The three kinds of work a batch can ask for: folders to list again, folders to rescan with
    // everything below them, and single names to check, grouped under their parent folder.
    std::set<std::string> dirs = {}, deep = {};
    std::map<std::string, std::set<std::string>> probes = {};
    bool historyDone = false, wholeTree = false;
    // The event id from which history must be replayed; empty when no events were dropped on
    // delivery.
    std::optional<std::uint64_t> dropFrom = {};
    std::vector<std::string> lines = {};
  };
  // Each row runs with root "/r", lastEventId 50 and /r/ex excluded. A drop on delivery gives a
  // replay point and no whole-tree rescan, even together with mustScanSubDirs. The point is the
  // last id before the first drop: ids 70, 80 (drop), 90, 95 (drop) give 70, because whatever came
  // after 80 may have gaps. With ids 10 and 20 (drop) the candidate 10 lies below lastEventId, so
  // 50 is used.
  const Case cases[] = {
      {"history done uses nothing else", {{"/r/a", historyDone | itemCreated | itemIsFile, 60}}, {}, {}, {}, true},
      {"kernel dropped",
       {{"/r/x/", kernelDropped | mustScanSubDirs, 60}},
       {},
       {},
       {},
       false,
       true,
       {},
       {"[watch] whole-tree event: flags 0x00000005, path /r/x/"}},
      {"one line per whole-tree event",
       {{"/r", rootChanged, 1}, {"/r/y", eventIdsWrapped, 2}},
       {},
       {},
       {},
       false,
       true,
       {},
       {"[watch] whole-tree event: flags 0x00000020, path /r",
        "[watch] whole-tree event: flags 0x00000008, path /r/y"}},
      {"must scan the root",
       {{"/r/", mustScanSubDirs, 60}},
       {},
       {},
       {},
       false,
       true,
       {},
       {"[watch] whole-tree event: flags 0x00000001, path /r/"}},
      {"must scan with user dropped replays",
       {{"/r", mustScanSubDirs | userDropped, 60}},
       {},
       {},
       {},
       false,
       false,
       50},
      {"the safe id stops at the first drop",
       {{"/r/a", itemCreated | itemIsFile, 70},
        {"/r", userDropped, 80},
        {"/r/b", itemCreated | itemIsFile, 90},
        {"/r", userDropped, 95}},
       {},
       {},
       {{"/r", {"a", "b"}}},
       false,
       false,
       70},
      {"the safe id is never below lastEventId",
       {{"/r/a", itemCreated | itemIsFile, 10}, {"/r", userDropped, 20}},
       {},
       {},
       {{"/r", {"a"}}},
       false,
       false,
       50},
      {"a folder as a whole", {{"/r/a/", none, 60}}, {"/r/a"}},
      {"must scan a folder", {{"/r/a", mustScanSubDirs, 60}}, {"/r/a"}, {"/r/a"}},
      {"items by parent",
       {{"/r/a/b", itemCreated | itemIsFile, 61},
        {"/r/c", itemRemoved | itemIsDir, 62},
        {"/r/a/d", itemRenamed | itemIsSymlink, 63},
        {"/r/e", itemCloned | itemIsHardlink, 64}},
       {},
       {},
       {{"/r/a", {"b", "d"}}, {"/r", {"c", "e"}}}},
      {"contents and metadata change no name",
       {{"/r/a", itemModified | itemInodeMetaMod | itemXattrMod | itemChangeOwner | itemIsFile, 60}}},
      {"an item on the root, or without a folder",
       {{"/r", itemCreated | itemIsDir, 60}, {"x", itemCreated | itemIsFile, 61}}},
      {"exclusions",
       {{"/r/ex/in", itemCreated | itemIsFile, 60},
        {"/r/ex", none, 61},
        {"/r/ex", mustScanSubDirs, 62},
        {"/r/ex", itemCreated | itemIsDir, 63}},
       {},
       {},
       {{"/r", {"ex"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new index and watcher for each row, so that no replay point, log line or state of one row
    // reaches the next.
    FileIndex index("/r");
    // The floor for dropFrom: rows whose only earlier ids lie below 50, or that have none, expect
    // exactly 50.
    index.lastEventId = 50;
    testing::LogLines lines;
    Watcher watcher(index, 1, lines.function());
    // Events inside /r/ex, or about it as a whole, ask for nothing. An item event on /r/ex itself
    // still puts "ex" under its parent "/r", since the folder keeps its own entry and only its
    // contents are left out.
    watcher.exclusions = ExclusionRules({"/r/ex"}, {});
    const Access::Batch batch = Access::sort(watcher, c.events);
    EXPECT_EQ(batch.dirs, c.dirs);
    EXPECT_EQ(batch.deep, c.deep);
    EXPECT_EQ(batch.probes, c.probes);
    EXPECT_EQ(batch.historyDone, c.historyDone);
    EXPECT_EQ(batch.wholeTree, c.wholeTree);
    EXPECT_EQ(batch.dropFrom, c.dropFrom);
    // Compared for rows without whole-tree events as well, where the list must be empty: sorting
    // logs nothing for ordinary events or for drops on delivery.
    EXPECT_EQ(lines.take(), c.lines);
  }
  // Under the root "/", a child's parent is "/".
  FileIndex index("/");
  // Cutting "/etc" at its last slash leaves an empty string, so the root needs a case of its own
  // to get "/" as the parent.
  Watcher watcher(index, 1, [](const std::string&) {});
  const auto probes = Access::sort(watcher, {{"/etc", itemCreated | itemIsDir, 1}}).probes;
  EXPECT_EQ(probes, (std::map<std::string, std::set<std::string>>{{"/", {"etc"}}}));
}

// A small index below the root "/r" (not on disk) for the comparisons.
class WatcherCompareTest : public ::testing::Test {
 protected:
  WatcherCompareTest() : tree(index), watcher(index, 1, [](const std::string&) {}) {}

  // Live children of folder `rel` as "name" or "name/", sorted.
  std::set<std::string> liveNames(const std::string& rel) {
    std::set<std::string> names;
    // Entry 0 is the root. It has no name of its own to look up, so the empty path stands for it,
    // and the loop below starts at 1.
    const std::int32_t folder = rel.empty() ? 0 : tree[rel];
    for (std::int32_t id = 1; id < index.count(); ++id) {
      // Reads the index arrays directly and not the watcher's cached children, so a stale cache
      // cannot hide a wrong entry. Tombstones stay in the arrays and have to be skipped.
      if (index.parent[id] != folder || (index.flags[id] & FileIndex::deletedFlag)) continue;
      names.insert(index.name(id) + (index.isDir(id) ? "/" : ""));
    }
    return names;
  }

  // Live entries whose parent is a tombstone: a removed folder must take
  // its whole subtree with it.
  int liveBelowTombstones() {
    int found = 0;
    for (std::int32_t id = 1; id < index.count(); ++id) {
      const std::int32_t p = index.parent[id];
      // Looking at the direct parent is enough: if a live entry sits anywhere below a tombstone,
      // then somewhere on the way up a live entry has a tombstone as its parent.
      found += !(index.flags[id] & FileIndex::deletedFlag) && (index.flags[p] & FileIndex::deletedFlag);
    }
    return found;
  }

  // Builds the existing children from the index, as a comparison without a cached state would need
  // them. A folder without children may be absent from the result of children() and then counts as
  // empty. The optional is dereferenced unchecked, so the folder must be one for which childMap
  // gives a map; two children of one name and kind would break that.
  Access::ChildMap mapOf(std::int32_t folder) {
    const std::int32_t ids[] = {folder};
    const auto children = index.children(ids);
    const auto it = children.find(folder);
    return *Access::childMap(watcher, it == children.end() ? std::vector<std::int32_t>() : it->second);
  }

  FileIndex index{"/r"};
  // Declared after index, whose lock it takes, and before tree and watcher, so that the lock is
  // held while they are built and through the whole test body.
  std::lock_guard<IndexLock> held{index.lock};
  TreeBuilder tree;
  Watcher watcher;
};

TEST_F(WatcherCompareTest, DiffReplacesAFileByAFolderAndTakesGoneSubtrees) {
  const std::int32_t d = tree.add("d/");
  const std::int32_t x = tree.add("d/x");
  const std::int32_t y = tree.add("d/y");
  const std::int32_t gone = tree.add("d/gone/");
  const std::int32_t below = tree.add("d/gone/below");
  const Access::Listing listing = Access::listing("/r/d", batchOf({{"x", true}, {"y", false}}));
  std::vector<Scanner::Job> jobs;
  // New entries are appended, so the count before the comparison is the id that the first new
  // entry gets.
  const std::int64_t before = index.count();
  // The file x went, the folder x came, and gone went (its child uncounted).
  EXPECT_EQ(Access::diff(watcher, d, "/r/d", mapOf(d), listing, jobs), 3);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].path, "/r/d/x");
  // The job carries the id of the new folder entry, not of the old file x, so the scan hangs its
  // children below the right entry.
  EXPECT_EQ(jobs[0].id, before);
  EXPECT_TRUE(index.isDir(jobs[0].id));
  // The listing names only direct children of d, yet below must go as well: removing a folder
  // takes its subtree, although the result counts it once.
  for (std::int32_t id : {x, gone, below}) EXPECT_TRUE(index.flags[id] & FileIndex::deletedFlag) << id;
  EXPECT_FALSE(index.flags[y] & FileIndex::deletedFlag);
  EXPECT_EQ(liveNames("d"), (std::set<std::string>{"x/", "y"}));
  // The comparison leaves the state for the next one: the fingerprint that allows a skip, and the
  // children keyed by name hash. An unchanged child such as y keeps its id.
  const auto& state = Access::dirStates(watcher).at(d);
  EXPECT_EQ(state.fingerprint, listing.fingerprint);
  EXPECT_EQ(state.children.size(), 2u);
  EXPECT_EQ(state.children.at(Watcher::nameHash("y", false)), y);
}

TEST_F(WatcherCompareTest, ANewMountPointGetsAnEntryButNoScan) {
  const std::int32_t d = tree.add("d/");
  NameBatch names;
  // The third argument makes m a mount point, while n is an ordinary folder. Both are counted as
  // changes, but only n leads to a scan.
  names.add("m", true, true);
  names.add("n", true, false);
  std::vector<Scanner::Job> jobs;
  EXPECT_EQ(Access::diff(watcher, d, "/r/d", mapOf(d), Access::listing("/r/d", names), jobs), 2);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].path, "/r/d/n");
  jobs.clear();
  // The same rule on the way through a single item check, which must not scan across a mount point
  // either.
  EXPECT_EQ(Access::apply(watcher, {{"p", Probe::present("p", true, true)}}, d, "/r/d", mapOf(d), jobs), 1);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(liveNames("d"), (std::set<std::string>{"m/", "n/", "p/"}));
}

TEST_F(WatcherCompareTest, ItemChecks) {
  struct Case {
    const char* what;
    std::vector<std::string> before;  // children of d; "name/" for a folder
    // Each pair is the name from the event and what was found on disk. The probe carries its own
    // name, which can differ from the one asked for where case is ignored.
    std::vector<Access::ProbePair> pairs;
    std::int64_t result;
    std::set<std::string> after;
    std::vector<std::string> jobs = {};  // names of the new folders to scan
  };
  // The result counts entries removed plus entries added. A rename from a to A is 2, because the
  // probe for "a" finds "A": one goes, one comes. A folder that became a file is also 2. An item
  // that cannot be examined changes nothing, as failing to look does not prove it gone. When one
  // item is reported twice, the second check must see the entry the first one added, or n would be
  // entered twice.
  const Case cases[] = {
      {"renamed a to A where case is ignored", {"a"}, {{"a", Probe::present("A", false, false)}}, 2, {"A"}},
      {"a mere touch", {"a"}, {{"a", Probe::present("a", false, false)}}, 0, {"a"}},
      {"created and removed again", {"x", "y"}, {{"x", Probe::absent()}}, 1, {"y"}},
      {"a folder removed with its subtree", {"x/", "x/in"}, {{"x", Probe::absent()}}, 1, {}},
      {"gone and never known", {"y"}, {{"x", Probe::absent()}}, 0, {"y"}},
      {"cannot be examined", {"x"}, {{"x", Probe::unknown()}}, 0, {"x"}},
      {"a folder became a file", {"x/"}, {{"x", Probe::present("x", false, false)}}, 2, {"x"}},
      {"a new folder is scanned", {}, {{"n", Probe::present("n", true, false)}}, 1, {"n/"}, {"n"}},
      {"one item reported twice",
       {},
       {{"n", Probe::present("n", false, false)}, {"n", Probe::present("n", false, false)}},
       1,
       {"n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share one index, so each gets a folder of its own, d0, d1 and so on. The number is
    // the row's position, which works only while c is a reference into cases and not a copy.
    const std::string dir = std::string("d") + std::to_string(&c - cases);
    const std::int32_t d = tree.add(dir + "/");
    for (const std::string& child : c.before) tree.add(dir + "/" + child);
    std::vector<Scanner::Job> jobs;
    const std::string path = "/r/" + dir;
    EXPECT_EQ(Access::apply(watcher, c.pairs, d, path, mapOf(d), jobs), c.result);
    EXPECT_EQ(liveNames(dir), c.after);
    // Covers the index as a whole, including the folders of earlier rows, so a child left alive
    // under a removed folder shows up at once.
    EXPECT_EQ(liveBelowTombstones(), 0);
    std::vector<std::string> jobPaths;
    for (const std::string& name : c.jobs) jobPaths.push_back(path + "/" + name);
    std::vector<std::string> got;
    for (const Scanner::Job& job : jobs) got.push_back(job.path);
    EXPECT_EQ(got, jobPaths);
    // The item checks leave a state without fingerprint.
    ASSERT_TRUE(Access::dirStates(watcher).contains(d));
    // Item checks see single names and not the whole folder, so there is no full listing to take a
    // fingerprint from. Without one, the next listing cannot be skipped and is compared in full.
    EXPECT_FALSE(Access::dirStates(watcher).at(d).fingerprint);
  }
}

TEST_F(WatcherCompareTest, UnchangedFingerprintSkipsAndACompactionEmptiesTheCache) {
  // Only the leaves are named; the parents d and e come into being with them, which is why
  // tree["e"] works further down.
  tree.add("d/a");
  tree.add("d/b/");
  tree.add("e/z");
  std::vector<Access::Listing> listings;
  listings.push_back(Access::listing("/r/d", batchOf({{"a", false}, {"b", true}, {"c", false}})));
  // The index holds a and b/ while the listing also has c, so there is one change and nothing to
  // skip. This call stores the fingerprint that the second one matches.
  Access::Outcome first = Access::applyLocked(watcher, listings);
  EXPECT_EQ(first.touched, 1);
  EXPECT_EQ(first.skipped, 0);
  Access::Outcome second = Access::applyLocked(watcher, listings);
  EXPECT_EQ(second.touched, 0);
  EXPECT_EQ(second.skipped, 1);

  // A compaction renumbers entries: cached ids would point elsewhere.
  const std::int32_t ids[] = {tree["e"]};
  // Removing e gives the compaction something to drop. Without a tombstone there would be no gap
  // to close and no reason for ids to move.
  index.markDeleted(ids, true);
  index.compact();
  // The listing is the same, but the state is gone, so it is compared in full. That finds the
  // index already right: neither a skip nor a change.
  Access::Outcome third = Access::applyLocked(watcher, listings);
  EXPECT_EQ(third.skipped, 0);
  EXPECT_EQ(third.touched, 0);
  EXPECT_EQ(liveNames(""), (std::set<std::string>{"d/"}));
}

TEST_F(WatcherCompareTest, CacheIsEmptiedWhenItGrowsPastItsBound) {
  struct Case {
    std::int64_t before;
    int previous, now;
    bool emptied;
  };
  // The bound is 400,000 cached children, and reaching it exactly is allowed. 399,990 + (30 - 10)
  // = 400,010 empties the cache, 399,990 + (20 - 10) = 400,000 does not, and 399,990 + 11 =
  // 400,001 does. The second row also proves that only growth counts: adding all 20 children would
  // give 400,010.
  const Case cases[] = {{399'990, 10, 30, true}, {399'990, 10, 20, false}, {399'990, 0, 11, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now - c.previous);
    // A second folder with a state of its own, so that an empty map afterwards means the whole
    // cache went and not just the state of d.
    const std::int32_t other = tree.add("other" + std::to_string(&c - cases) + "/");
    const std::int32_t d = tree.add("d" + std::to_string(&c - cases) + "/");
    std::vector<Scanner::Job> jobs;
    NameBatch names;
    for (int i = 0; i < c.previous; ++i) names.add("f" + std::to_string(i), false, false);
    Access::diff(watcher, d, "/r/d", mapOf(d), Access::listing("/r/d", names), jobs);
    Access::diff(watcher, other, "/r/o", mapOf(other), Access::listing("/r/o", NameBatch()), jobs);
    // Set only after both states exist, since the comparisons above move the counter themselves.
    Access::cachedChildren(watcher) = c.before;
    for (int i = c.previous; i < c.now; ++i) names.add("f" + std::to_string(i), false, false);
    // The existing children are the cached map itself, not a copy, so the comparison has to be
    // finished with them before it replaces or clears the state.
    Access::diff(watcher, d, "/r/d", Access::dirStates(watcher).at(d).children, Access::listing("/r/d", names), jobs);
    EXPECT_EQ(Access::dirStates(watcher).empty(), c.emptied);
    // The counter follows the map: it returns to 0 with the emptied cache, and otherwise grows by
    // the difference between the new and the old number of children.
    EXPECT_EQ(Access::cachedChildren(watcher), c.emptied ? 0 : c.before + c.now - c.previous);
  }
}

TEST(WatcherReplay, DelaysGrowWithinTwoMinutes) {
  std::chrono::steady_clock::time_point t{};
  testing::LogLines lines;
  FileIndex index("/r");
  // The clock reads t by reference, so assigning t in the loop moves the watcher's time without
  // any waiting.
  Watcher watcher(index, 1, lines.function(), {[&] { return t; }, nullptr});
  // Seconds of each drop and the delay expected for it. Drops 10 s apart double the delay, 1, 2,
  // 4, 8, 16, and the next step of 32 is held at 30. The last drop comes 200 s after the one
  // before it, so the delay starts again at 1.
  const std::pair<int, double> drops[] = {{0, 1}, {10, 2}, {20, 4}, {30, 8}, {40, 16}, {50, 30}, {60, 30}, {260, 1}};
  for (const auto& [at, delay] : drops) {
    t = std::chrono::steady_clock::time_point{} + std::chrono::seconds(at);
    Access::planReplay(watcher, 1234);
    EXPECT_EQ(Access::replayDelay(watcher), delay) << at;
    const std::string line = "[watch] events were dropped on delivery: replaying history from event 1234 in " +
                             std::to_string(static_cast<int>(delay)) + " s";
    EXPECT_EQ(lines.take(), std::vector<std::string>{line});
  }
}

// Whole batches of made-up events over a small tree on disk.
class WatcherBatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"a/s", "b", "d"}) tmp.folder(folder);
    for (const char* file : {"a/x", "a/s/y", "b/z", "d/x"}) tmp.write(file, "");
    Scanner scanner(index, 2);
    // Fills the index from the disk before the watcher exists, so each test starts with both in
    // agreement and only its own changes can make them differ.
    scanner.scan({{root, 0}});
    // Below the ids handed out by event(), which start at 2001, so any batch that is handled moves
    // it visibly.
    index.lastEventId = 1000;
    Watcher::Timing timing;
    // Keeps the delayed tasks instead of running them. The tests read the delay and run the task
    // on the queue when they choose, without real waiting.
    timing.after = [this](double seconds, std::function<void()> task) {
      restarts.emplace_back(seconds, std::move(task));
    };
    watcher = std::make_unique<Watcher>(index, 2, lines.function(), std::move(timing));
    watcher->onUpdate = [this](Watcher::EntryRange range) { updates.push_back(range); };
  }

  // Each call takes the next id. Events written in one braced list get rising ids from left to
  // right, because C++ fixes the evaluation order there, so their order in the batch is also their
  // order in history.
  FileEvent event(const std::string& relative, platform::fileevents::EventFlags flags) {
    return {relative.empty() ? root : root + "/" + relative, flags, ++nextId};
  }

  // Returns -1 for a path that has no entry. It takes the index lock itself, so it is called
  // without the lock held.
  std::int32_t idOf(const std::string& relative) {
    std::lock_guard lock(index.lock);
    const std::string path = root + "/" + relative;
    const auto found = index.lookupPaths(std::span<const std::string>(&path, 1));
    return found.empty() ? -1 : found.begin()->second;
  }

  sorvenix::testing::TemporaryFolder tmp;
  const std::string root = tmp.path();
  FileIndex index{root};
  testing::LogLines lines;
  std::vector<Watcher::EntryRange> updates;
  std::vector<std::pair<double, std::function<void()>>> restarts;  // filled on the queue
  // Declared after the index, the log and the lists its callbacks write to, so it is destroyed
  // before them.
  std::unique_ptr<Watcher> watcher;
  std::uint64_t nextId = 2000;
};

TEST_F(WatcherBatchTest, EmptyAndHistoryDoneBatches) {
  watcher->deliver({});
  EXPECT_EQ(index.lastEventId, 1000u);
  EXPECT_TRUE(updates.empty());
  EXPECT_TRUE(lines.take().empty());

  std::vector<std::int64_t> done;
  watcher->onHistoryDone = [&](std::int64_t changes) { done.push_back(changes); };
  // The first end of history reports the sum of changes so far, here 0, to the callback. The
  // event's id becomes lastEventId although the batch changed nothing.
  watcher->deliver({event("", historyDone)});
  EXPECT_EQ(done, std::vector<std::int64_t>{0});
  EXPECT_EQ(lines.take(), std::vector<std::string>{"[watch] caught up with history: 0 changes"});
  EXPECT_EQ(index.lastEventId, nextId);
  // A later replay's end only says so.
  watcher->deliver({event("", historyDone)});
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(lines.take(), std::vector<std::string>{"[watch] recovered dropped events from history"});
}

TEST_F(WatcherBatchTest, ChangesDuringTheFirstReplayAreSummed) {
  std::vector<std::int64_t> done;
  watcher->onHistoryDone = [&](std::int64_t changes) { done.push_back(changes); };
  tmp.write("b/new1", "");
  tmp.write("b/new2", "");
  // Counts 2 for the two new files. The lost d/x in the next batch adds 1, which makes the 3
  // expected below.
  watcher->deliver({event("b", none)});
  unlink((root + "/d/x").c_str());
  // The folder event and the end of history share a batch, so the change in d must be counted
  // before the total is reported.
  watcher->deliver({event("d", none), event("", historyDone)});
  EXPECT_EQ(done, std::vector<std::int64_t>{3});
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
}

TEST_F(WatcherBatchTest, MustScanSubDirsRescansBelowAFolderThatKeepsItsId) {
  const std::int32_t a = idOf("a");
  // The new file lies one level below the folder of the event. Listing only a would find its names
  // unchanged, so the file appears only if everything below a is scanned.
  tmp.write("a/s/new", "");
  watcher->deliver({event("a", mustScanSubDirs)});
  // The rescan works below the existing entry instead of replacing it, so an id of a held
  // elsewhere stays valid.
  EXPECT_EQ(idOf("a"), a);
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
  const auto batchLines = lines.takeStarting("[watch] 1 events, ");
  ASSERT_EQ(batchLines.size(), 1u);
  // The scanner took a and a/s.
  EXPECT_EQ(batchLines[0].rfind("[watch] 1 events, 2 changes, 1 deep rescans, ", 0), 0u) << batchLines[0];
  EXPECT_NE(batchLines[0].find(" ms (list "), std::string::npos);
  EXPECT_NE(batchLines[0].find(" dirs, 0 unchanged)"), std::string::npos);
}

TEST_F(WatcherBatchTest, WholeTreeEventsRescanFromTheRootOrAskTheOwner) {
  tmp.write("b/new", "");
  int asked = 0;
  watcher->onFullRescanNeeded = [&] { ++asked; };
  watcher->deliver({event("", rootChanged)});
  EXPECT_EQ(asked, 1);
  // With an owner to ask, the watcher leaves the rescan to it, so the index still lacks b/new at
  // this point.
  EXPECT_NE(testing::livePaths(index), testing::foundPaths(root));
  // Takes out only the lines with this beginning and leaves the rest for the next check. The
  // counts further down rely on these being gone.
  EXPECT_EQ(lines.takeStarting("[watch] whole-tree").size(), 1u);
  EXPECT_EQ(lines.takeStarting("[watch] events were dropped for the whole tree: full rescan needed").size(), 1u);

  watcher->onFullRescanNeeded = nullptr;
  // Two whole-tree events in one batch write a line each but lead to a single rescan. Without an
  // owner the watcher does it itself, and the index matches the disk again.
  watcher->deliver({event("b", kernelDropped), event("", mustScanSubDirs)});
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
  EXPECT_EQ(lines.takeStarting("[watch] whole-tree").size(), 2u);
  EXPECT_EQ(lines.takeStarting("[watch] events were dropped for the whole tree: full rescan needed").size(), 1u);
  EXPECT_EQ(lines.takeStarting("[watch] 2 events, ").size(), 1u);
}

TEST_F(WatcherBatchTest, UpdatesReportAppendedIdsAndAnEmptyRangeForRemovals) {
  std::int32_t count = 0;
  watcher->sync([&] { count = static_cast<std::int32_t>(index.count()); });
  unlink((root + "/b/z").c_str());
  watcher->deliver({event("b/z", itemRemoved | itemIsFile)});
  tmp.write("b/n", "");
  watcher->deliver({event("b/n", itemCreated | itemIsFile)});
  watcher->deliver({event("b/n", itemModified | itemIsFile)});
  // Three batches but two updates. The removal appends nothing and reports {count, count}, which
  // still tells the listener that something changed; the new file takes id count and reports
  // {count, count + 1}. The modified event touches no name and reports nothing.
  EXPECT_EQ(updates, (std::vector<Watcher::EntryRange>{{count, count}, {count, count + 1}}));
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
}

TEST_F(WatcherBatchTest, AnExcludedFolderIsIndexedButNotEntered) {
  watcher->exclusions = ExclusionRules({}, {"ex"});
  tmp.write("b/ex/inside", "");
  // Both events are left out, one for lying inside ex and the other for asking to list it, so not
  // even ex gets an entry yet.
  watcher->deliver({event("b/ex/inside", itemCreated | itemIsFile), event("b/ex", none)});
  EXPECT_EQ(idOf("b/ex"), -1);
  // An item event concerns the name in b, not the contents of ex. The folder gets its entry, but
  // the scan that a new folder would otherwise get stays away.
  watcher->deliver({event("b/ex", itemCreated | itemIsDir)});
  EXPECT_NE(idOf("b/ex"), -1);
  EXPECT_EQ(idOf("b/ex/inside"), -1);
}

// A folder that vanished before its listing loses its entry at once, and
// its parent is listed again (or the parent's parent, when the parent went
// too), which finds what stands there now.
TEST_F(WatcherBatchTest, AFolderThatVanishedBeforeItsListingIsLookedForFromItsParent) {
  namespace fs = std::filesystem;
  const std::string vanished = "[watch] 1 folders vanished while being read: listing 1 folders again";
  const struct {
    const char* what;
    std::function<void()> change;
    const char* listed;
    // How many times a listing finds its folder gone. For b the parent is the root, which exists:
    // 1. For a/s the parent a was renamed too, so the root is listed after it: 2.
    std::size_t rounds;
  } cases[] = {
      {"renamed", [&] { fs::rename(root + "/b", root + "/b2"); }, "b", 1},
      {"its parent renamed", [&] { fs::rename(root + "/a", root + "/a2"); }, "a/s", 2},
      {"replaced by a file",
       [&] {
         fs::remove_all(root + "/d");
         tmp.write("d", "");
       },
       "d", 1},
  };
  // The cases run on one tree and build on each other, so each comparison with the disk also
  // covers the earlier changes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // Drops the ranges of the previous case, so the check at the end of the loop sees only updates
    // from this one.
    updates.clear();
    watcher->deliver({event(c.listed, none)});
    // The parents are listed by tasks of their own, which may queue more.
    while (watcher->sync([&] { return Access::relistsPending(*watcher); }) > 0) {
    }
    EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
    EXPECT_EQ(lines.takeStarting(vanished).size(), c.rounds);
    EXPECT_FALSE(updates.empty());
    // The extra listings bring no event ids of their own, so lastEventId stays at the id of the
    // one delivered event.
    EXPECT_EQ(index.lastEventId, nextId);
  }
}

TEST_F(WatcherBatchTest, ChildrenSharingAHashAreComparedByName) {
  // Two live entries with one name and kind: their hashes collide.
  std::int32_t d;
  {
    std::lock_guard lock(index.lock);
    d = index.lookupDirs(std::vector<std::string>{root + "/d"}).at(root + "/d");
    // Puts a second x straight into the index, a state that the disk cannot have. A map keyed by
    // name hash could hold only one of the two.
    testing::addEntry(index, d, "x", false);
  }
  tmp.write("d/w", "");
  watcher->deliver({event("d", none)});
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
  // No state is kept, because the children could not be keyed by hash. The comparison by name has
  // still removed the extra x and added w.
  EXPECT_FALSE(Access::hasState(*watcher, d));
  // With the duplicate gone, the next comparison by hash keeps a state.
  watcher->deliver({event("d", none)});
  EXPECT_TRUE(Access::hasState(*watcher, d));

  // The same through an item check, which reads the folder then.
  {
    std::lock_guard lock(index.lock);
    testing::addEntry(index, d, "w", false);
  }
  // Forgets the state from the last comparison. With it, the item check would use the cached
  // children and not notice the second w in the index.
  watcher->sync([&] { Access::dirStates(*watcher).clear(); });
  tmp.write("d/v", "");
  watcher->deliver({event("d/v", itemCreated | itemIsFile)});
  EXPECT_EQ(testing::livePaths(index), testing::foundPaths(root));
  EXPECT_FALSE(Access::hasState(*watcher, d));
}

TEST_F(WatcherBatchTest, DroppedEventsRewindAndRestartAfterTheDelay) {
  // The ids are 2001, 2002 (the drop) and 2003. History has to be replayed from 2001, the last id
  // before the drop.
  watcher->deliver({event("b", none), event("", userDropped | mustScanSubDirs), event("d", none)});
  // The replay point, although the batch held a later event.
  EXPECT_EQ(index.lastEventId, 2001u);
  // An empty task: it returns once the work that deliver queued before it has run, so restarts can
  // be read afterwards.
  watcher->sync([] {});  // the restart task
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0].first, 1.0);
  EXPECT_FALSE(Access::hasStream(*watcher));
  watcher->sync(restarts[0].second);
  EXPECT_TRUE(Access::hasStream(*watcher));

  // Two drops before the first restart ran: only the later plan starts.
  watcher->deliver({event("", userDropped)});
  // These are the second and third drops in quick succession, so they plan delays of 2 and 4
  // seconds. The first of them also closes the stream opened above.
  watcher->deliver({event("", userDropped)});
  watcher->sync([] {});
  ASSERT_EQ(restarts.size(), 3u);
  EXPECT_EQ(restarts[2].first, 4.0);
  EXPECT_FALSE(Access::hasStream(*watcher));
  // The older task finds that a later plan has replaced it and opens nothing. Otherwise two
  // streams could start, or one too early.
  watcher->sync(restarts[1].second);
  EXPECT_FALSE(Access::hasStream(*watcher));
  watcher->sync(restarts[2].second);
  EXPECT_TRUE(Access::hasStream(*watcher));
}

TEST_F(WatcherBatchTest, StopDuringAWaitingRestart) {
  watcher->deliver({event("", userDropped)});
  watcher->sync([] {});
  ASSERT_EQ(restarts.size(), 1u);
  watcher->stop();
  // The task was handed out before the stop and can still run afterwards, so it must notice the
  // stop by itself and open no stream.
  watcher->sync(restarts[0].second);
  EXPECT_FALSE(Access::hasStream(*watcher));
  // Nothing is handled after a stop.
  tmp.write("b/late", "");
  watcher->deliver({event("b/late", itemCreated | itemIsFile)});
  EXPECT_EQ(idOf("b/late"), -1);
}

}  // namespace
}  // namespace sorvenix::core
