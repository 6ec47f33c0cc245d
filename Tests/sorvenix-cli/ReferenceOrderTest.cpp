/*
 * Checks the order of search results, first rule by rule and then as a whole. A name is reduced to
 * a key, the key is split into tokens, and two names are compared by their tokens, with the names
 * themselves at hand for ties. Tier and case miss are small numbers worked out for each name,
 * lower being better. The last test stores all of these in rows and sorts them, so it relies on
 * the rules tested before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sorvenix-cli/ReferenceOrder.hpp"

namespace sorvenix::cli {
namespace {

using Names = std::vector<std::string>;

// The full chain for two names. The names go in beside their tokens because different names can
// share a key: "notes" and "_notes" have equal tokens, yet must not compare as equal.
int compareNames(const std::string& a, const std::string& b) {
  const std::vector<NameToken> ta = tokens(key(a));
  const std::vector<NameToken> tb = tokens(key(b));
  return compare(a, ta, b, tb);
}

// A name made of punctuation alone keeps all of it, since its key would otherwise be empty.
// Non-ASCII bytes end the punctuation.
TEST(ReferenceOrder, KeyDropsLeadingPunctuation) {
  const struct {
    const char* name;
    const char* key;
  } cases[] = {
      {"notes", "notes"}, {"_notes", "notes"},  {"  .a", "a"}, {"!1a", "1a"},
      {"...", "..."},     {"_-_", "_-_"},       {"", ""},      {"-\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {".9", "9"},        {"~Report", "eport"},  // A-Z never occurs in folded names: it counts as punctuation
  };
  for (const auto& c : cases) EXPECT_EQ(key(c.name), c.key) << c.name;
}

// Each byte that is no digit is a token of its own, while a run of digits is one. The run loses
// its leading zeros but remembers its first digit: "007" gives "7" and '0', and "0" gives an empty
// number.
TEST(ReferenceOrder, TokensSplitDigitRunsFromBytes) {
  EXPECT_EQ(tokens("a007b0"),
            (std::vector<NameToken>{{false, "", 'a'}, {true, "7", '0'}, {false, "", 'b'}, {true, "", '0'}}));
  EXPECT_EQ(tokens("12"), (std::vector<NameToken>{{true, "12", '1'}}));
  EXPECT_TRUE(tokens("").empty());
}

TEST(ReferenceOrder, NaturalNameOrder) {
  // Each list is in its expected order. Equal numbers fall back on the names, so file007 comes
  // before file7. The x row passes 2^64, so numbers can't be compared as 64-bit integers.
  const Names lists[] = {
      {"a02", "a2", "a10"},
      {"file2", "file10"},
      {"file007", "file7"},
      {"notes", "_notes"},
      {"a", "a0", "a00", "a1"},
      {"a-b", "a1", "a_b"},  // a byte against a number compares with its first digit
      {"x9", "x10", "x99", "x100", "x18446744073709551616", "x99999999999999999999"},
      {"b.txt", "b1.txt", "b2", "b2.txt", "b10.txt"},
      {"...", "a"},
      {"z", "\xc3\xa9"},  // non-ASCII bytes sort after ASCII
  };
  for (const Names& expected : lists) {
    // Starting from the reverse, a comparison that orders nothing can't pass by luck.
    Names shuffled(expected.rbegin(), expected.rend());
    std::sort(shuffled.begin(), shuffled.end(),
              [](const std::string& a, const std::string& b) { return compareNames(a, b) < 0; });
    EXPECT_EQ(shuffled, expected);
    for (const std::string& a : expected) {
      EXPECT_EQ(compareNames(a, a), 0) << a;
      // Swapping the names must flip the sign exactly; std::sort has undefined behaviour with an
      // inconsistent comparison.
      for (const std::string& b : expected) EXPECT_EQ(compareNames(a, b), -compareNames(b, a)) << a << " " << b;
    }
  }
}

// 0 is exact, 1 a prefix, 2 inside, 3 a suffix, and the best one wins: "readread" is 1. Exact
// allows for one extension, so report.pdf is 0 but report.tar.gz is 1. Leading punctuation is
// skipped for a prefix, not for an exact match: _read.me is 1. Without a primary term the tier is
// 0.
TEST(ReferenceOrder, TierOfThePrimaryTerm) {
  // Tiers by name id, for names that don't contain the term's bytes: id 7 gets its prefix tier,
  // and id 8, which is not listed, falls back to 2.
  const std::unordered_map<std::uint32_t, core::MatchTier> spelled{{7, core::MatchTier::prefix}};
  const struct {
    const char* name;
    std::optional<std::string> primary;
    std::uint32_t nameId;
    int tier;
  } cases[] = {
      {"report", "report", 0, 0},       {"report.pdf", "report", 0, 0}, {"report.tar.gz", "report", 0, 1},
      {"report.", "report", 0, 1},      {"reports", "report", 0, 1},    {"readme.md", "read", 0, 1},
      {"read.me", "read", 0, 0},        {"_read.me", "read", 0, 1},     {"__read", "read", 0, 1},
      {"thread", "read", 0, 3},         {"threads", "read", 0, 2},      {"a_read", "read", 0, 3},
      {"x.read.y", "read", 0, 2},       {"-.-read", "read", 0, 1},      {"readread", "read", 0, 1},
      {"zhongwen", "wen", 0, 3},        {"\xe4\xb8\xad", "zh", 7, 1},   {"\xe4\xb8\xad", "zh", 8, 2},
      {"anything", std::nullopt, 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tier(c.name, c.nameId, c.primary, spelled), c.tier) << c.name;
}

// The result is a flag, not a count: one term not found in its exact case makes it 1. Only the
// name has its invalid bytes replaced, so a raw \xff term misses while U+FFFD is found.
TEST(ReferenceOrder, CaseMissComparesTheComposedStoredName) {
  const struct {
    const char* stored;
    std::vector<std::string> terms;
    int miss;
  } cases[] = {
      {"Report.PDF", {}, 0},
      {"Report.PDF", {"PDF"}, 0},
      {"Report.PDF", {"PDF", "Rep"}, 0},
      {"Report.PDF", {"pdf"}, 1},
      {"Report.PDF", {"PDF", "rep"}, 1},
      {"Cafe\xcc\x81", {"Caf\xc3\xa9"}, 0},  // decomposed name, composed term
      {"bad\xff", {"\xff"}, 1},              // invalid UTF-8 becomes U+FFFD
      {"bad\xff", {"\xef\xbf\xbd"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(caseMiss(c.stored, c.terms), c.miss) << c.stored;
}

TEST(ReferenceOrder, RowsSortByEachRuleInTurn) {
  auto row = [](std::int32_t id, std::string name, int tier, int caseMiss, std::optional<double> score, int file,
                bool far) {
    Row r;
    r.id = id;
    r.name = std::move(name);
    // Reads r.name, not the parameter, which has been moved from by now.
    r.tokens = tokens(key(r.name));
    r.tier = tier;
    r.caseMiss = caseMiss;
    r.score = score;
    r.file = file;
    r.far = far;
    return r;
  };
  std::vector<Row> rows = {
      row(1, "a", 0, 0, std::nullopt, 1, true),  // far last of all
      row(2, "a", 3, 0, std::nullopt, 0, false),
      row(3, "a", 1, 1, std::nullopt, 0, false),
      row(4, "a", 1, 0, std::nullopt, 0, false),
      row(5, "a", 1, 0, 0.5, 1, false),
      row(6, "a", 1, 0, 2.0, 1, false),
      row(7, "b", 1, 0, std::nullopt, 0, false),
      row(8, "a10", 1, 0, std::nullopt, 1, false),
      row(9, "a9", 1, 0, std::nullopt, 1, false),
      row(10, "a9", 1, 0, std::nullopt, 1, false),
      row(0, "a9", 1, 0, std::nullopt, 1, false),
  };
  sortRows(rows);
  std::vector<std::int32_t> ids;
  for (const Row& r : rows) ids.push_back(r.id);
  // The rules in turn: far, tier, case miss, higher score, file, name, id. Any score beats none,
  // so 6 and 5 lead 4 despite their file value of 1, and the three a9 rows fall back on their ids.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{6, 5, 4, 7, 0, 9, 10, 8, 3, 2, 1}));
}

}  // namespace
}  // namespace sorvenix::cli
