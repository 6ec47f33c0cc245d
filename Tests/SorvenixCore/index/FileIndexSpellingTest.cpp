/*
 * Checks how names written in Chinese characters are found by typing their sounds in Latin
 * letters, in full or as initials. The fixture appends entries to an index and asks at two levels:
 * spelledTiers says which name ids a single term matches and how well, and addSpelledMatches turns
 * a list of terms into entries. Names are shared between entries and spellings are filed per name,
 * so the tests follow both the name records and the entries filed under them. Later tests mix
 * searches with appends, deletions and compaction, because the spelling cache has to catch up with
 * the index on its own.
 */
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

// A small index held under its lock for the whole test.
class SpellingIndex : public ::testing::Test {
 protected:
  // Must stay declared before the lock holder: members are destroyed in reverse order, so the lock
  // is released while the index still exists.
  FileIndex index{"/data"};
  std::unique_lock<IndexLock> hold{index.lock};

  // Appends a batch of one, so the first id that append returns is the new entry's own id. Parent
  // 0 is the root, the entry that every index starts with.
  std::int32_t add(std::string_view name, std::int32_t parent = 0, bool dir = false) {
    NameBatch batch;
    batch.add(name, dir, false);
    return index.append(batch, parent);
  }

  // Entries with equal names share one name id. Tier results are keyed by it, so a test has to
  // translate its entry ids before comparing.
  std::uint32_t nameOf(std::int32_t entry) { return index.nameId[entry]; }

  // Copying into an ordered map makes the comparison independent of the order in which the index
  // reports its names.
  std::map<std::uint32_t, MatchTier> tiers(std::string_view term) {
    const auto found = index.spelledTiers(term);
    return {found.begin(), found.end()};
  }

  // Starts from an empty result, so whatever comes back was added through spellings alone; hits of
  // the ordinary search do not appear here.
  SearchResult spelled(std::vector<std::string> terms, bool cased = false) {
    SearchResult result;
    index.addSpelledMatches(result, terms, cased);
    return result;
  }
};

TEST_F(SpellingIndex, TiersOfSingleTerms) {
  const std::int32_t file = add("北京.txt");
  const std::int32_t school = add("北京大学");
  add("plain.txt");
  const std::uint32_t f = nameOf(file);
  const std::uint32_t s = nameOf(school);
  using T = MatchTier;
  struct Case {
    const char* term;
    std::map<std::uint32_t, MatchTier> tiers;
  };
  // The two names spell bei-jing-.txt and bei-jing-da-xue. A match starting at the first syllable
  // is a prefix, one starting at a later syllable an infix; "ingt" starts inside a syllable and
  // fails. Two initials count from the start of the name ("bj") but not from its middle ("dx"),
  // where three do: "jdx" reads jing, da, xue. "txt" touches no spelled character, so it yields
  // nothing.
  const Case cases[] = {
      {"beijing", {{f, T::prefix}, {s, T::prefix}}},
      {"jing", {{f, T::infix}, {s, T::infix}}},
      {"bj", {{f, T::prefix}, {s, T::prefix}}},
      {"txt", {}},
      {"ingt", {}},
      {"jt", {}},
      {"dx", {}},
      {"jdx", {{s, T::infix}}},
      {"beijingdaxue", {{s, T::prefix}}},
      // Terms that spellings never match: one letter, a digit, a capital,
      // a non-ASCII byte.
      {"b", {}},
      {"b2", {}},
      {"Bj", {}},
      {"b\xC3\xA9", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tiers(c.term), c.tiers) << c.term;
}

TEST_F(SpellingIndex, AddsEntriesMatchingOnlyThroughASpelling) {
  const std::int32_t folder = add("照片", 0, true);
  const std::int32_t a = add("北京.txt", folder);
  const std::int32_t gone = add("北京.txt");
  const std::int32_t b = add("北京.txt");
  const std::int32_t year = add("北京2023.txt");
  // Holds the letters themselves and no character to spell, so it must be absent from every
  // expected list below.
  add("beijing.txt");
  index.markDeleted(std::vector<std::int32_t>{gone}, true);

  struct Case {
    std::vector<std::string> terms;
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> tiers;
  };
  const std::uint8_t prefix = rawValue(MatchTier::prefix);
  const std::uint8_t infix = rawValue(MatchTier::infix);
  const std::uint8_t suffix = rawValue(MatchTier::suffix);
  // Every term has to be found, through the spelling or in the name itself: "bei" with "txt"
  // succeeds, "bei" with "pdf" does not. Entries a and b share a name and so come before year,
  // whose name was recorded later.
  const Case cases[] = {
      // Name groups in record order, entries ascending, tombstones left out.
      {{"bei"}, {a, b, year}, {prefix, prefix, prefix}},
      {{"jing"}, {a, b, year}, {infix, infix, infix}},
      {{"zp"}, {folder}, {prefix}},
      {{"bei", "txt"}, {a, b, year}, {prefix, prefix, prefix}},
      // The first term decides the tier; found in the name, by the tier rule.
      {{"txt", "bj"}, {a, b, year}, {suffix, suffix, suffix}},
      {{"2023", "bj"}, {year}, {infix}},
      {{"txt"}, {}, {}},  // the ordinary search finds it; spellings add nothing
      {{"bei", "pdf"}, {}, {}},
      {{"b", "j"}, {}, {}},
  };
  for (const Case& c : cases) {
    const SearchResult result = spelled(c.terms);
    EXPECT_EQ(result.ids, c.ids) << c.terms.front();
    EXPECT_EQ(result.tiers, c.tiers) << c.terms.front();
    // The search was not case-sensitive, so no case flags are recorded beside the ids.
    EXPECT_TRUE(result.caseExact.empty());
  }

  // A result that already has a hit: the new ones go behind it and the three lists stay the same
  // length. Id 99 lies past the seven entries of this index, so it can only have survived from
  // here. "zhaopian" spells the folder's entire name and still ranks as a prefix, and a spelled
  // hit is marked as not case-exact.
  SearchResult result({99});
  result.tiers = {0};
  result.caseExact = {true};
  index.addSpelledMatches(result, std::vector<std::string>{"zhaopian"}, true);
  EXPECT_EQ(result.ids, (std::vector<std::int32_t>{99, folder}));
  EXPECT_EQ(result.tiers, (std::vector<std::uint8_t>{0, prefix}));
  EXPECT_EQ(result.caseExact, (std::vector<bool>{true, false}));
}

// The plain letters "beijing" stand in this name, so the ordinary search lists it already; adding
// it again would show the entry twice.
TEST_F(SpellingIndex, ANameWhollyInTheFoldedNameIsLeftToTheOrdinarySearch) {
  add("北京beijing.txt");
  EXPECT_TRUE(spelled({"beijing"}).ids.empty());
  // The term runs from the spelled characters into the plain letters after them. The name's own
  // text has no "beijingbei", so this time the spelling has to supply the hit.
  const SearchResult both = spelled({"beijingbei"});  // bei|jing|beijing...: starts at 0
  ASSERT_EQ(both.ids.size(), 1u);
  EXPECT_EQ(both.tiers, (std::vector<std::uint8_t>{rawValue(MatchTier::prefix)}));
}

TEST_F(SpellingIndex, GrowsWithTheIndexAndRebuildsAfterCompaction) {
  // The first character has two readings, chong and zhong, and either one must find the name.
  const std::int32_t first = add("重庆");
  const std::int32_t kana = add("あいう");
  EXPECT_EQ(spelled({"chongqing"}).ids, (std::vector<std::int32_t>{first}));
  EXPECT_EQ(spelled({"zhongqing"}).ids, (std::vector<std::int32_t>{first}));
  // A name without any spelling gets no record, so kana text costs the table nothing.
  EXPECT_FALSE(index.spelledNames.entries.contains(static_cast<std::int32_t>(nameOf(kana))));
  const std::int64_t records = static_cast<std::int64_t>(index.spelledNames.recordCount());

  // Appended later: a new entry of a known name and a new name.
  const std::int32_t dropped = add("tmp", 0, true);
  const std::int32_t inside = add("重庆", dropped);
  const std::int32_t second = add("重庆");
  const std::int32_t other = add("上海");
  EXPECT_EQ(spelled({"cq"}).ids, (std::vector<std::int32_t>{first, inside, second}));
  EXPECT_EQ(spelled({"shanghai"}).ids, (std::vector<std::int32_t>{other}));
  // Of the four appends, "tmp" has no spelling and the two repeated names reuse their record; the
  // one new record belongs to the last name.
  EXPECT_EQ(static_cast<std::int64_t>(index.spelledNames.recordCount()), records + 1);

  // Deleting the folder takes the entry inside it along, so it must vanish from the spelled
  // matches although its name is still in use elsewhere.
  index.markDeleted(std::vector<std::int32_t>{dropped}, true);
  EXPECT_EQ(spelled({"cq"}).ids, (std::vector<std::int32_t>{first, second}));
  // Compaction renumbers entries, so the paths are noted first and compared in place of ids. The
  // id in first stays usable because nothing before it is removed.
  const std::string secondPath = index.path(second);
  const std::string otherPath = index.path(other);
  index.compact();
  std::vector<std::string> paths;
  for (const std::int32_t id : spelled({"cq"}).ids) paths.push_back(index.path(id));
  for (const std::int32_t id : spelled({"sh"}).ids) paths.push_back(index.path(id));
  EXPECT_EQ(paths, (std::vector<std::string>{index.path(first), secondPath, otherPath}));
  // The cache was built for the earlier numbering; searching again must have rebuilt it for the
  // new layout and covered every entry.
  EXPECT_TRUE(index.spelledNames.layout.fits(index.layoutVersion));
  EXPECT_EQ(index.spelledNames.entriesCovered, index.count());
}

// A term that matches no spelled name needs no entries, so such a search may leave the newest ones
// unfiled. The next search that does match has to file the whole backlog, not just what came after
// the last search.
TEST_F(SpellingIndex, EntriesAddedBetweenSearchesAreFoundLater) {
  const std::int32_t first = add("北京");
  EXPECT_TRUE(spelled({"zzzz"}).ids.empty());
  // Entries of a spelled name and of a new one, added while no search
  // needed the entries filed.
  const std::int32_t second = add("北京");
  const std::int32_t other = add("上海");
  EXPECT_TRUE(spelled({"qqqq"}).ids.empty());
  EXPECT_TRUE(tiers("qqqq").empty());
  EXPECT_EQ(spelled({"bj"}).ids, (std::vector<std::int32_t>{first, second}));
  EXPECT_EQ(spelled({"sh"}).ids, (std::vector<std::int32_t>{other}));
  EXPECT_EQ(index.spelledNames.entriesCovered, index.count());
}

TEST_F(SpellingIndex, ReportsItsMemory) {
  add("北京.txt");
  // Builds the spellings without a search, so that there is memory to report.
  index.prepareSpelledNames();
  const auto rows = index.allocatedBytes();
  ASSERT_FALSE(rows.empty());
  // The spelling table is the last row of the memory report, which is why back() is enough here.
  EXPECT_EQ(rows.back().name, "spelledNames");
  EXPECT_EQ(rows.back().bytes, index.spelledNames.allocatedBytes());
  EXPECT_GT(rows.back().bytes, 0);
}

}  // namespace
}  // namespace sorvenix::core
