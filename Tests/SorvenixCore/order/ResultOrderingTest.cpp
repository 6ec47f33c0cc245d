/*
 * Checks the order of search results and of listings, from hand-written tables up to hundreds of
 * thousands of entries. A test adds entries under the index lock, gives the lock up while the name
 * order is built, takes it back and sorts. Names first seen after that have no rank and must be
 * merged in by comparison, which works only up to a limit. A sort that is cancelled or meets too
 * many such entries returns failure and leaves its input as it was. Large results are compared
 * with an oracle that sorts plain tuples, and a last test runs a ranked search over a whole disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::core::testing::TreeBuilder;

// An index under construction; the lock is held except while the name order
// is built.
class Ordering : public ::testing::Test {
 protected:
  Ordering() : held(index.lock), tree(index) {
    index.farFolders = {"/r/sys"};
    index.nearFolders = {};
  }

  // Call it with the lock held: unlocking a unique_lock that does not own its mutex throws. The
  // lock is held again afterwards, as the sorts and the builder expect.
  void buildOrder() {
    held.unlock();
    ASSERT_TRUE(index.buildNameOrder());
    held.lock();
  }

  std::vector<std::int32_t> idsOf(const std::vector<std::string>& paths) {
    std::vector<std::int32_t> ids;
    for (const std::string& p : paths) ids.push_back(tree[p]);
    return ids;
  }
  // Turns the builder's map from path to id around. An id the builder did not hand out makes at()
  // throw, so only entries added through tree can be shown this way.
  std::vector<std::string> pathsOf(const std::vector<std::int32_t>& ids) {
    std::map<std::int32_t, std::string> byId;
    for (const auto& [path, id] : tree.ids()) byId[id] = path;
    std::vector<std::string> out;
    for (std::int32_t id : ids) out.push_back(byId.at(id));
    return out;
  }

  FileIndex index{"/r"};
  std::unique_lock<IndexLock> held;
  TreeBuilder tree;
};

TEST_F(Ordering, Table) {
  // A trailing slash makes a folder and is left out when the entry is looked up. "docs/Report" is
  // thus a folder, while "docs/REPORT" beside it is a file whose name differs only in case.
  for (const char* p :
       {"docs/", "docs/file10", "docs/file9", "docs/Report/", "docs/report.pdf", "docs/reports", "docs/my report",
        "docs/REPORT", "music/", "music/Report/", "music/report", "sys/", "sys/report.log", "sys/report-old"}) {
    tree.add(p);
  }
  buildOrder();
  struct Case {
    std::string what;
    std::vector<std::string> paths;
    std::vector<std::uint8_t> tiers;
    std::vector<bool> caseExact;
    std::map<std::string, double> boost;
    std::vector<std::string> expected;
    std::vector<std::uint8_t> expectedTiers;
  };
  // Empty tiers or caseExact mean that the result carries none. The expected tiers are the
  // input's, moved along with their ids: in the far case the input tiers 0, 3, 1, 2 come out as 2,
  // 3, 0, 1, because the near entries with 2 and 3 go before the far ones with 0 and 1. Among
  // boosted entries, score 5 on a file beats score 3 on a folder; only equal scores let the folder
  // go first.
  const std::vector<Case> cases = {
      {"a lower tier first",
       {"docs/my report", "docs/report.pdf"},
       {2, 0},
       {},
       {},
       {"docs/report.pdf", "docs/my report"},
       {0, 2}},
      {"names by value, folders first",
       {"docs/file10", "docs/reports", "docs/file9", "docs/Report"},
       {},
       {},
       {},
       {"docs/Report", "docs/file9", "docs/file10", "docs/reports"},
       {}},
      {"exact case before other case, both before infix",
       {"docs/my report", "docs/reports", "docs/REPORT"},
       {2, 1, 1},
       {true, false, true},
       {},
       {"docs/REPORT", "docs/reports", "docs/my report"},
       {1, 1, 2}},
      {"boosted by score, then unboosted folders, then files",
       {"docs/reports", "docs/report.pdf", "docs/Report", "music/Report", "docs/REPORT"},
       {0, 0, 0, 0, 0},
       {},
       {{"docs/report.pdf", 5}, {"docs/Report", 3}},
       {"docs/report.pdf", "docs/Report", "music/Report", "docs/REPORT", "docs/reports"},
       {0, 0, 0, 0, 0}},
      {"equal scores: the folder first",
       {"docs/report.pdf", "docs/Report"},
       {0, 0},
       {},
       {{"docs/report.pdf", 2}, {"docs/Report", 2}},
       {"docs/Report", "docs/report.pdf"},
       {0, 0}},
      {"far after near whatever the tier",
       {"sys/report.log", "docs/my report", "sys/report-old", "docs/reports"},
       {0, 3, 1, 2},
       {},
       {},
       {"docs/reports", "docs/my report", "sys/report.log", "sys/report-old"},
       {2, 3, 0, 1}},
      {"a far entry with a score counts as near",
       {"sys/report.log", "docs/my report"},
       {0, 3},
       {},
       {{"sys/report.log", 1}},
       {"sys/report.log", "docs/my report"},
       {0, 3}},
      {"equal names by id", {"music/report", "docs/REPORT"}, {}, {}, {}, {"docs/REPORT", "music/report"}, {}},
  };
  for (const Case& c : cases) {
    std::unordered_map<std::int32_t, double> scores;
    for (const auto& [path, score] : c.boost) scores[tree[path]] = score;
    index.setBoost(scores);
    SearchResult result(idsOf(c.paths));
    result.tiers = c.tiers;
    result.caseExact = c.caseExact;
    ASSERT_TRUE(sortResults(index, result)) << c.what;
    EXPECT_EQ(pathsOf(result.ids), c.expected) << c.what;
    EXPECT_EQ(result.tiers, c.expectedTiers) << c.what;
    if (!c.caseExact.empty()) {
      std::vector<bool> expectedCase;
      for (const std::string& p : c.expected) {
        // The flag expected at a place is the one its path had in the input. In the exact case
        // row, docs/REPORT, docs/reports and docs/my report were at 2, 1 and 0, which gives true,
        // false, true. This needs the paths within a case to be distinct.
        expectedCase.push_back(c.caseExact[std::find(c.paths.begin(), c.paths.end(), p) - c.paths.begin()]);
      }
      EXPECT_EQ(result.caseExact, expectedCase) << c.what;
    }
  }
}

TEST_F(Ordering, EmptyResultsAndListings) {
  SearchResult empty;
  EXPECT_TRUE(sortResults(index, empty));
  EXPECT_TRUE(empty.ids.empty());
  ASSERT_TRUE(allEntriesSorted(index).has_value());
  EXPECT_TRUE(allEntriesSorted(index)->empty());

  for (const char* p : {"b/", "a/", "b/z", "a/y", "sys/", "sys/x", "gone"}) tree.add(p);
  index.markDeleted(std::vector<std::int32_t>{tree["gone"]}, true);
  buildOrder();
  index.setBoost({{tree["b/z"], 9}});
  const auto boostBefore = index.boost;
  const auto all = allEntriesSorted(index);
  ASSERT_TRUE(all.has_value());
  // The listing puts folders first and then files by name. The score of 9 does not lift "b/z", the
  // far "sys/x" is not held back, and the deleted "gone" is left out.
  EXPECT_EQ(pathsOf(*all), (std::vector<std::string>{"a", "b", "sys", "sys/x", "a/y", "b/z"}));
  EXPECT_EQ(index.boost, boostBefore);

  // Boosted first; no near/far split ("sys/x" is far).
  std::vector<std::int32_t> ids = idsOf({"a/y", "sys/x", "b", "b/z"});
  ASSERT_TRUE(sortByName(index, ids));
  EXPECT_EQ(pathsOf(ids), (std::vector<std::string>{"b/z", "b", "sys/x", "a/y"}));
}

TEST_F(Ordering, LateNamesStandBesideTheirRankedNamesakes) {
  for (const char* p : {"apple", "notes", "zebra", "f/", "f/notes"}) tree.add(p);
  buildOrder();
  const std::int32_t late = tree.add("g/Notes");    // a name interned after the order
  const std::int32_t ranked = tree.add("h/notes");  // a ranked name, appended later still
  const std::int32_t lateToo = tree.add("NOTES");
  // These two conditions make the test meaningful: a name id at or above rankedNames has no rank,
  // while "h/notes" reuses the name id of "notes" and so has one.
  ASSERT_GE(index.nameId[late], index.rankedNames);
  ASSERT_LT(index.nameId[ranked], index.rankedNames);
  std::vector<std::int32_t> ids = idsOf({"zebra", "g/Notes", "NOTES", "h/notes", "notes", "apple", "f/notes"});
  ASSERT_TRUE(sortByName(index, ids));
  // Names that differ only in case are equal here, so the five namesakes stand in id order.
  // "g/Notes" has no rank and belongs between the ranked "f/notes" and "h/notes"; putting unranked
  // entries before or after a whole run of equal ranks would misplace it.
  EXPECT_EQ(pathsOf(ids),
            (std::vector<std::string>{"apple", "notes", "f/notes", "g/Notes", "h/notes", "NOTES", "zebra"}));
  EXPECT_LT(late, ranked);
  EXPECT_LT(ranked, lateToo);
}

TEST_F(Ordering, CancellationLeavesTheResultUnchanged) {
  for (const char* p : {"b", "a", "sys/", "sys/d", "sys/c"}) tree.add(p);
  buildOrder();
  SearchResult original(idsOf({"sys/d", "b", "sys/c", "a"}));
  original.tiers = {1, 0, 0, 1};
  original.caseExact = {true, false, true, false};
  // The callback answers true at its first, second, third or fourth call. By the third, one of the
  // two groups, near and far, has been dealt with, and still nothing of it may show in the result.
  for (int cancelAt = 1; cancelAt <= 4; ++cancelAt) {
    int asked = 0;
    SearchResult result = original;
    EXPECT_FALSE(sortResults(index, result, [&] { return ++asked == cancelAt; })) << cancelAt;
    EXPECT_EQ(result.ids, original.ids);
    EXPECT_EQ(result.tiers, original.tiers);
    EXPECT_EQ(result.caseExact, original.caseExact);
  }
  int asked = 0;
  SearchResult result = original;
  EXPECT_TRUE(sortResults(index, result, [&] { return ++asked > 4; }));
  EXPECT_EQ(asked, 4);  // twice per group
  // Tiers decide within each group: "b" has tier 0 and "a" tier 1, so "b" goes first in spite of
  // its name, and likewise "sys/c" before "sys/d".
  EXPECT_EQ(pathsOf(result.ids), (std::vector<std::string>{"b", "a", "sys/c", "sys/d"}));
}

TEST_F(Ordering, TooManyUnrankedIdsFailWithoutChange) {
  tree.add("sys/");
  tree.add("ranked");
  buildOrder();
  NameBatch batch;
  const char* lateNames[] = {"Kiwi", "fig", "Date", "cherry 10", "cherry 9"};
  // Only five names occur, but 100,001 entries carry them: what is limited is the number of
  // unranked entries being sorted, not of distinct names. Every seventh entry is a folder.
  for (int i = 0; i < 100'001; ++i) batch.add(lateNames[i % 5], i % 7 == 0, false);
  const std::int32_t first = index.append(batch, tree["sys"]);
  std::vector<std::int32_t> late(100'001);
  for (std::int32_t i = 0; i < 100'001; ++i) late[i] = first + 100'000 - i;  // descending ids

  // Exactly 100,000 unranked ids still sort, and the ranked one added to them does not count
  // towards the limit.
  std::vector<std::int32_t> merged(late.begin(), late.begin() + 100'000);
  merged.push_back(tree["ranked"]);
  ASSERT_TRUE(sortByName(index, merged));
  auto nameOf = [&](std::int32_t id) { return index.name(id); };
  EXPECT_EQ(nameOf(merged.front()), "cherry 9");  // folders first, then by name
  EXPECT_TRUE(index.isDir(merged.front()));
  // Neighbours must be a folder before a file, or of the same kind with names ascending and equal
  // names by id. Checking neighbours is enough, since the order is transitive.
  for (std::size_t p = 1; p < merged.size(); ++p) {
    const bool folderBefore = index.isDir(merged[p - 1]) && !index.isDir(merged[p]);
    const std::int32_t c = FileIndex::compareNames(nameOf(merged[p - 1]), nameOf(merged[p]));
    ASSERT_TRUE(folderBefore || (index.isDir(merged[p - 1]) == index.isDir(merged[p]) &&
                                 (c < 0 || (c == 0 && merged[p - 1] < merged[p]))))
        << p;
  }

  SearchResult result(late);
  result.ids.push_back(tree["ranked"]);
  result.tiers.assign(result.ids.size(), 2);
  const SearchResult before = result;
  // The near group holds one ranked id and could be sorted alone. The far group with its 100,001
  // unranked ids fails, and then the whole result must stay as it was.
  EXPECT_FALSE(sortResults(index, result));  // "ranked" is near, the rest far
  EXPECT_EQ(result.ids, before.ids);
  EXPECT_EQ(result.tiers, before.tiers);
  std::vector<std::int32_t> ids = late;
  EXPECT_FALSE(sortByName(index, ids));
  EXPECT_EQ(ids, late);
  EXPECT_FALSE(allEntriesSorted(index).has_value());
}

// Results sorted by the comparison sort (up to 50,000 ids) and by the
// counting sort (above), against an oracle that orders by the rules' keys,
// with names ordered by compareNames directly.
class OrderingOracle : public Ordering {
 protected:
  void fill(std::int64_t entries, std::int64_t lateEntries) {
    std::mt19937 random(11);
    std::vector<std::string> pool;
    for (int i = 0; i < 3'000; ++i) {
      // Numbers below 2,000 for 3,000 names, in two spellings and with or without an extension,
      // make repeated and closely similar names likely, so ties down to the id occur.
      pool.push_back((i % 3 ? "name " : "Name_") + std::to_string(random() % 2'000) + (i % 5 ? ".txt" : ""));
    }
    NameBatch batch;
    for (std::int64_t i = 0; i < entries; ++i) batch.add(pool[random() % pool.size()], random() % 4 == 0, false);
    index.append(batch, 0);
    buildOrder();
    // The order has been built by now, so the "late" names appended next have no rank.
    batch.reset();
    for (std::int64_t i = 0; i < lateEntries; ++i) {
      batch.add("late " + std::to_string(random() % 500), random() % 4 == 0, false);
    }
    index.append(batch, 0);
    std::unordered_map<std::int32_t, double> scores;
    // Ids start at 1 to leave out the root. Scores run from 0 to 3, so many are equal, and an id
    // drawn twice keeps its last score.
    for (int i = 0; i < 300; ++i) scores[1 + static_cast<std::int32_t>(random() % (index.count() - 1))] = random() % 4;
    index.setBoost(scores);
  }

  // Ordinal of each name id in compareNames order, equal names sharing one.
  std::vector<std::int64_t> nameOrdinals() {
    std::vector<std::uint32_t> names(static_cast<std::size_t>(index.nameCount()));
    for (std::uint32_t i = 0; i < names.size(); ++i) names[i] = i;
    auto bytes = [&](std::uint32_t n) {
      return index.withNameView([&](const NameView& v) { return std::string(v.foldedName(n)); });
    };
    std::vector<std::string> text;
    // Has to run before the sort: names still lists the ids in ascending order, so text ends up
    // indexed by name id, as the comparison and the loop below use it.
    for (std::uint32_t n : names) text.push_back(bytes(n));
    std::sort(names.begin(), names.end(),
              [&](std::uint32_t a, std::uint32_t b) { return FileIndex::compareNames(text[a], text[b]) < 0; });
    std::vector<std::int64_t> ordinal(names.size());
    std::int64_t o = 0;
    for (std::size_t p = 0; p < names.size(); ++p) {
      // The ordinal grows only where the name changes. Three sorted names of which the first two
      // compare equal get 0, 0 and 1, so that equal names are left to the id.
      if (p > 0 && FileIndex::compareNames(text[names[p - 1]], text[names[p]]) != 0) ++o;
      ordinal[names[p]] = o;
    }
    return ordinal;
  }

  SearchResult expected(const SearchResult& input) {
    const std::vector<std::int64_t> ordinal = nameOrdinals();
    using Key = std::tuple<std::uint8_t, bool, bool, double, bool, std::int64_t, std::int32_t, std::size_t>;
    std::vector<Key> keys;
    keys.reserve(input.ids.size());
    for (std::size_t i = 0; i < input.ids.size(); ++i) {
      const std::int32_t id = input.ids[i];
      const bool boosted = index.flags[id] & FileIndex::boostFlag;
      const double score = boosted ? index.boost.at(id) : 0;
      // Tuples compare from left to right and false sorts before true, so the negated flags put
      // exact case, boosted entries and folders first, and the negated score puts 3 before 1. The
      // ids of an input are distinct, so the last member never decides; it carries the input
      // position from which tier and case flag are fetched.
      keys.emplace_back(input.tiers[i], !input.caseExact[i], !boosted, -score, !index.isDir(id),
                        ordinal[index.nameId[id]], id, i);
    }
    std::sort(keys.begin(), keys.end());
    SearchResult out;
    for (const Key& key : keys) {
      const std::size_t i = std::get<7>(key);
      out.ids.push_back(input.ids[i]);
      out.tiers.push_back(input.tiers[i]);
      out.caseExact.push_back(input.caseExact[i]);
    }
    return out;
  }

  SearchResult shuffledResult(std::int64_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    SearchResult r;
    for (std::int32_t id = 1; id < index.count(); ++id) r.ids.push_back(id);
    std::shuffle(r.ids.begin(), r.ids.end(), random);
    // The size must not exceed the number of entries without the root, or resize would fill up
    // with id 0. The first test has 54,000 entries for its 50,001 ids.
    r.ids.resize(static_cast<std::size_t>(size));
    for (std::int64_t i = 0; i < size; ++i) {
      r.tiers.push_back(static_cast<std::uint8_t>(random() % 4));
      r.caseExact.push_back(random() % 3 == 0);
    }
    return r;
  }

  void expectOracleOrder(const SearchResult& input) {
    SearchResult result = input;
    // Calls the tiered sort directly, without the split into near and far. The oracle's key has no
    // member for that split either.
    ASSERT_TRUE(sortTiered(index, result));
    const SearchResult want = expected(input);
    EXPECT_EQ(result.ids, want.ids);
    EXPECT_EQ(result.tiers, want.tiers);
    EXPECT_EQ(result.caseExact, want.caseExact);
  }
};

TEST_F(OrderingOracle, FiftyThousandAndOneIdsSortAsFiftyThousand) {
  fill(52'000, 2'000);
  const SearchResult large = shuffledResult(50'001);
  SearchResult small = large;
  // The two inputs differ in their last id alone but fall on either side of the limit between the
  // two sorts. The three lists are shortened together because they run in parallel.
  small.ids.pop_back();
  small.tiers.pop_back();
  small.caseExact.pop_back();
  expectOracleOrder(small);
  expectOracleOrder(large);
}

TEST_F(OrderingOracle, CountingSortOnSeveralThreadsAndAscendingInput) {
  fill(200'000, 1'000);
  platform::ScopedProcessorCount scoped(3);  // two threads for 200,000 ids
  SearchResult ascending;
  // Takes in the whole index but the root: 200,000 ranked entries, then the 1,000 late ones at the
  // end.
  for (std::int32_t id = 1; id < index.count(); ++id) {
    ascending.ids.push_back(id);
    ascending.tiers.push_back(static_cast<std::uint8_t>(id % 4));
    ascending.caseExact.push_back(id % 3 == 0);
  }
  expectOracleOrder(ascending);
  expectOracleOrder(shuffledResult(200'000));
}

TEST_F(OrderingOracle, RanksAboveTwoToTheTwentySixKeepTheirOrder) {
  // No late entries here: rankedNames is raised far above the number of names below, so a name
  // without a rank would be taken for a ranked one.
  fill(60'000, 0);
  // The same order spread over 28 bits: with 32 buckets a 32-bit key would
  // lose the top bucket bits.
  const std::int64_t spread = (std::int64_t{1} << 28) / index.nameCount();
  // The product is computed in 64 bits and keeps the order of the ranks. With 1,024 names the
  // factor would be 262,144 and rank 1,023 would become 268,173,312, just under 2^28. Such ranks
  // need 28 bits and 32 buckets need 5 more, 33 together.
  for (std::uint32_t& rank : index.nameRank) rank = static_cast<std::uint32_t>(rank * spread);
  index.rankedNames = std::int64_t{1} << 28;
  expectOracleOrder(shuffledResult(55'000));
}

// With the whole disk as the root and the lists an index starts with, the
// user's own files come before what lies in the temporary and system
// folders, however much of it matches and however many of its matches are
// folders (which go first within a group).
TEST(WholeDiskRanking, HomeFilesBeforeTemporaryAndSystemFolders) {
  // Declared before the index, so it is in place when the index gets its starting lists and
  // outlives it.
  const testing::PlainHome plainHome;
  FileIndex index("/");
  std::unique_lock<IndexLock> held(index.lock);
  TreeBuilder tree(index);
  for (const char* p :
       {"tmp/report/", "tmp/report.txt", "tmp/pytest-of-u/pytest-3/test_export0/report.txt/",
        "tmp/build-7/report/report.txt", "var/tmp/report.txt", "var/tmp/systemd-private-1/report/",
        "usr/share/doc/report/", "home/u/Documents/report.txt", "home/u/Documents/report 2024.odt", "home/u/notes/"}) {
    tree.add(p);
  }
  held.unlock();
  ASSERT_TRUE(index.buildNameOrder());
  held.lock();
  const std::set<std::int32_t> home = {tree["home/u/Documents/report.txt"], tree["home/u/Documents/report 2024.odt"]};
  for (const char* query : {"report.txt", "report"}) {
    const std::vector<std::int32_t> listed = rankedSearch(index, Query(query), {}).listed;
    // More than four matches means that entries outside the home folder are listed too, since only
    // two files there are expected to match.
    ASSERT_GT(listed.size(), 4u) << query;
    EXPECT_EQ(index.path(listed[0]), "/home/u/Documents/report.txt") << query;
    // Every match in the home folder before every other one.
    std::size_t seen = 0;
    // The first home match must be at place 0 and the second at place 1, so k has to equal the
    // number seen before it. A query that matches only one of the two files simply runs to the end
    // of the list.
    for (std::size_t k = 0; k < listed.size() && seen < home.size(); ++k) {
      if (home.contains(listed[k])) {
        EXPECT_EQ(k, seen) << query << ": " << index.path(listed[k]);
        ++seen;
      }
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
