/*
 * Pins down how names are ordered, from comparing two of them to the ranks an index stores. The
 * comparison and the parallel sort are checked on their own first, the sort against
 * std::stable_sort. Later tests intern names under the index's lock, release it, build the order,
 * then compare the stored ranks with the same comparison. The last two change the index from a
 * callback in mid-build, to show when the finished ranks are installed and when they are
 * discarded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/IndexFixtures.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::core::testing::addEntry;

// Reduces a result to -1, 0 or 1, because the table fixes only the sign: 7 gives 1 - 0 = 1, and -7
// gives 0 - 1 = -1.
int sign(std::int32_t v) { return (v > 0) - (v < 0); }

TEST(CompareNames, Table) {
  struct Case {
    std::string a;
    std::string b;
    int expected;  // sign of compareNames(a, b)
  };
  const std::vector<Case> cases = {
      {"file9", "file10", -1},
      {"file", "file2", -1},
      {"a6", "a007", -1},
      {"a007", "a7", -1},  // equal by value; leading zeros decide bytewise
      {"a6", "a7", -1},
      {"a0", "a00", -1},
      {"a00b", "a0b", -1},  // equal walks: bytes from the start, "0" before "b"
      {"v1.9", "v1.10", -1},
      {"x2y", "x02z", -1},  // equal numbers, then the letters decide
      {"Readme", "README", 0},
      {"readme", "README.md", -1},
      {"foo", "_foo", -1},  // fewer skipped bytes first
      {"-foo", "_foo", -1},
      {"...", "_", -1},  // no significant byte: compared from the first
      {"", "a", -1},
      {"", "_", -1},
      {"", "", 0},
      {"Zebra", "apple", 1},
      {"z", "\xc3\xa9", -1},  // bytes of 0x80 and above compare unsigned, after ASCII
      {"report 2", "report 10", -1},
      {"99", "100", -1},
      {"0", "00", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sign(FileIndex::compareNames(c.a, c.b)), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    // Swapping the arguments must flip the sign, as a sort needs; a tie stays 0 both ways.
    EXPECT_EQ(sign(FileIndex::compareNames(c.b, c.a)), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

// A strict total order with many ties in its first key, so that a sort
// that mixed up runs or lost stability in its merges would show.
bool byKeyThenId(std::int32_t x, std::int32_t y) {
  // The unsigned product wraps modulo 2^32, and the remainder leaves at most 997 keys, so 100'000
  // ids average about 100 to a key.
  const auto key = [](std::int32_t v) { return (static_cast<std::uint32_t>(v) * 2654435761u) % 997u; };
  return key(x) != key(y) ? key(x) < key(y) : x < y;
}

TEST(ParallelSort, EqualsStableSortForEveryProcessorCount) {
  for (int processors : {1, 3, 8}) {
    // 99'999 divides evenly by 3 but not by 8, and 100'000 by 8 but not by 3, so both counts
    // matter for uneven shares.
    for (std::int32_t count : {99'999, 100'000}) {
      platform::ScopedProcessorCount scoped(processors);
      std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
      for (std::int32_t i = 0; i < count; ++i) ids[i] = i;
      std::shuffle(ids.begin(), ids.end(), std::mt19937(static_cast<unsigned>(count + processors)));
      std::vector<std::int32_t> expected = ids;
      std::stable_sort(expected.begin(), expected.end(), byKeyThenId);
      FileIndex::parallelSort(std::span<std::int32_t>(ids), byKeyThenId);
      EXPECT_EQ(ids, expected) << processors << " processors, " << count << " ids";
    }
  }
}

TEST(ParallelSort, SmallAndEmptyInputs) {
  // More processors than elements, down to no elements at all.
  platform::ScopedProcessorCount scoped(8);
  std::vector<std::int32_t> none;
  FileIndex::parallelSort(std::span<std::int32_t>(none), byKeyThenId);
  EXPECT_TRUE(none.empty());
  std::vector<std::int32_t> few = {5, 3, 9, 1};
  FileIndex::parallelSort(std::span<std::int32_t>(few), [](std::int32_t a, std::int32_t b) { return a < b; });
  EXPECT_EQ(few, (std::vector<std::int32_t>{1, 3, 5, 9}));
}

// Makes nameCount() report `names` without interning them: staleness reads
// only the count.
void setNameCount(FileIndex& index, std::int64_t names) {
  while (index.nameStart.count() < names) index.nameStart.append(0u);
}

TEST(NameOrderIsStale, Boundaries) {
  struct Case {
    std::int64_t names;
    std::int64_t ranked;
    bool stale;
  };
  // Up to 10'000 unranked names are tolerated below a million: 999'999 - 989'999 = 10'000 is still
  // fresh, one more is stale. At two million the limit is 1%, or 20'000. The first row has just
  // one unranked name, yet is stale because nothing is ranked.
  const std::vector<Case> cases = {
      {1, 0, true},  // no order, even with nothing unranked
      {999'999, 989'999, false},
      {999'999, 989'998, true},
      {1'000'000, 990'000, false},  // limit 1% from a million names
      {1'000'000, 989'999, true},
      {2'000'000, 1'980'000, false},
      {2'000'000, 1'979'999, true},
  };
  for (const Case& c : cases) {
    // A new index for each row, since setNameCount can only add names. The guard is declared after
    // the index, so the lock is released before the index is destroyed.
    FileIndex index("/r");
    std::lock_guard guard(index.lock);
    setNameCount(index, c.names);
    index.rankedNames = c.ranked;
    EXPECT_EQ(index.nameOrderIsStale(), c.stale) << c.names << " names, " << c.ranked << " ranked";
    EXPECT_EQ(index.unrankedCount(), c.names - c.ranked);
    EXPECT_EQ(index.rankedCount(), c.ranked);
  }
  FileIndex fresh("/r");
  EXPECT_TRUE(fresh.nameOrderIsStale());
}

// The names the order compares: the stored folded form or the raw bytes.
// Requires: lock held.
std::string orderBytes(const FileIndex& index, std::uint32_t name) {
  // Copies the bytes, so the result does not depend on the view after the callback returns.
  return index.withNameView([&](const NameView& view) { return std::string(view.foldedName(name)); });
}

// Checks that ranks are dense from 0 and follow compareNames, ties sharing.
void expectRanksFollowComparison(const FileIndex& index) {
  // Covers ranked names only; those interned after a build have no rank to check. Requires the
  // lock held and at least one ranked name, as byRank[0] is read below.
  const std::int64_t n = index.rankedNames;
  ASSERT_EQ(index.nameRank.count(), n);
  std::vector<std::uint32_t> byRank(static_cast<std::size_t>(n));
  for (std::uint32_t i = 0; i < n; ++i) byRank[i] = i;
  // Turns name-to-rank into a list of names by rank: ranks {2, 0, 0, 1} give names {1, 2, 3, 0},
  // whose neighbours then step by 0, 1, 1.
  std::stable_sort(byRank.begin(), byRank.end(),
                   [&](std::uint32_t x, std::uint32_t y) { return index.nameRank[x] < index.nameRank[y]; });
  ASSERT_EQ(index.nameRank[byRank[0]], 0u);
  for (std::int64_t p = 1; p < n; ++p) {
    const std::string a = orderBytes(index, byRank[p - 1]);
    const std::string b = orderBytes(index, byRank[p]);
    const std::int32_t c = FileIndex::compareNames(a, b);
    // Cannot wrap, since the ranks were just sorted ascending. Checking neighbours is enough:
    // equal names must step by 0 and different ones by exactly 1, which rules out gaps.
    const std::uint32_t step = index.nameRank[byRank[p]] - index.nameRank[byRank[p - 1]];
    ASSERT_LE(c, 0) << a << " ranked before " << b;
    ASSERT_EQ(step, c == 0 ? 0u : 1u) << a << " / " << b;
  }
}

TEST(BuildNameOrder, RanksEveryNameDenselyWithTies) {
  FileIndex index("/r");
  {
    std::lock_guard guard(index.lock);
    // Entry 0 is the root, so these become entries 1 to 12 in this order, the numbers used below.
    // The accented literals are split because a hex escape would otherwise swallow the following
    // "c" or "C" as another digit.
    for (const char* name : {"file10", "file9", "README", "Readme", "readme.md", "_foo", "foo",
                             "\xc3\x89"
                             "clair",
                             "\xc3\xa9"
                             "CLAIR",
                             "eclair", "a007", "a7"}) {
      addEntry(index, 0, name, false);
    }
  }
  ASSERT_TRUE(index.buildNameOrder());
  std::lock_guard guard(index.lock);
  EXPECT_EQ(index.rankedNames, index.nameCount());
  EXPECT_FALSE(index.nameOrderIsStale());
  expectRanksFollowComparison(index);
  // Ranks belong to names, not entries, hence the step through nameId.
  auto rankOf = [&](std::int64_t entry) { return index.nameRank[index.nameId[entry]]; };
  EXPECT_LT(rankOf(2), rankOf(1));    // file9 before file10
  EXPECT_EQ(rankOf(3), rankOf(4));    // README = Readme
  EXPECT_EQ(rankOf(8), rankOf(9));    // both fold to "éclair"
  EXPECT_LT(rankOf(10), rankOf(8));   // "eclair" before "éclair"
  EXPECT_LT(rankOf(11), rankOf(12));  // a007 before a7
}

TEST(BuildNameOrder, ManyNamesOnThreeProcessorsMatchOneProcessor) {
  FileIndex index("/r");
  std::mt19937 random(7);
  {
    std::lock_guard guard(index.lock);
    NameBatch batch;
    const std::string letters = "aAbB_-. 0123456789z";
    for (int i = 0; i < 120'000; ++i) {
      std::string name;
      const int length = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < length; ++k) name.push_back(letters[random() % letters.size()]);
      // Suffixes repeat after 50'000, so each occurs two or three times among the 120'000 names.
      name += std::to_string(i % 50'000);  // duplicates after interning are fine
      batch.add(name, false, false);
    }
    index.append(batch, 0);
  }
  std::vector<std::uint32_t> single;
  {
    platform::ScopedProcessorCount scoped(1);
    ASSERT_TRUE(index.buildNameOrder());
    // Copied because the next build replaces nameRank. Dense ranks with shared ties have only one
    // correct result, so the processor count must not alter them.
    single.assign(index.nameRank.begin(), index.nameRank.end());
  }
  platform::ScopedProcessorCount scoped(3);
  ASSERT_TRUE(index.buildNameOrder());
  EXPECT_TRUE(std::ranges::equal(index.nameRank, single));
  std::lock_guard guard(index.lock);
  expectRanksFollowComparison(index);
}

TEST(BuildNameOrder, NamesInternedDuringTheBuildStayUnranked) {
  FileIndex index("/r");
  {
    std::lock_guard guard(index.lock);
    addEntry(index, 0, "b", false);
  }
  // The callback runs during the build and takes the lock itself. Adding a name leaves existing
  // ids alone, so the ranks are still installed, without "a", although it sorts before "b".
  const bool installed = index.buildNameOrder([&] {
    std::lock_guard guard(index.lock);
    addEntry(index, 0, "a", false);
  });
  ASSERT_TRUE(installed);
  std::lock_guard guard(index.lock);
  EXPECT_EQ(index.rankedNames, 2);  // the root path and "b"
  EXPECT_EQ(index.unrankedCount(), 1);
}

TEST(BuildNameOrder, CompactionDuringTheBuildKeepsTheRemappedOrder) {
  FileIndex index("/r");
  std::int32_t doomed = 0;
  {
    std::lock_guard guard(index.lock);
    addEntry(index, 0, "one", false);
    doomed = addEntry(index, 0, "two", false);
    addEntry(index, 0, "three", false);
  }
  ASSERT_TRUE(index.buildNameOrder());
  std::vector<std::uint32_t> afterCompaction;
  // No real count is -1, so the comparison below fails if the callback never runs.
  std::int64_t rankedAfterCompaction = -1;
  // The earlier build ranked four names. Compaction drops "two" and renumbers the rest, so ranks
  // computed for the old ids would land on the wrong names. The build must report false and leave
  // the compacted order in place, with "four" still unranked.
  const bool installed = index.buildNameOrder([&] {
    std::lock_guard guard(index.lock);
    addEntry(index, 0, "four", false);
    index.markDeleted(std::vector<std::int32_t>{doomed}, true);
    index.compact();
    afterCompaction.assign(index.nameRank.begin(), index.nameRank.end());
    rankedAfterCompaction = index.rankedNames;
  });
  EXPECT_FALSE(installed);
  std::lock_guard guard(index.lock);
  EXPECT_TRUE(std::ranges::equal(index.nameRank, afterCompaction));
  EXPECT_EQ(index.rankedNames, rankedAfterCompaction);
  EXPECT_EQ(index.rankedNames, 3);  // root, one, three
}

}  // namespace
}  // namespace sorvenix::core
