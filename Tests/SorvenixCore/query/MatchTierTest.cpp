/*
 * Checks how a match is ranked by where it sits in a name, how exact-case terms are tested, and
 * which bytes a FileIndex hands out for names and paths. The tier cases go through one table that
 * finds the term and passes its offset and length to matchTier. The index cases append entries one
 * at a time through a fixture, parents before children because a child needs its parent's id, and
 * hold the index's lock meanwhile.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/SearchResult.hpp"

namespace sorvenix::core {
namespace {

TEST(MatchTier, TierRule) {
  struct Case {
    const char* name;
    const char* term;
    MatchTier tier;
  };
  // Leading signs do not cost the prefix tier: in "(report).txt" the term starts at byte 1, after
  // only a bracket. In "+--" the term also starts at byte 1 after a sign, yet the expected tier is
  // suffix, as it ends the name.
  const Case cases[] = {
      {"report", "report", MatchTier::exact},
      {"report.pdf", "report", MatchTier::exact},
      {"reports", "report", MatchTier::prefix},
      {"report.tar.gz", "report", MatchTier::prefix},
      {"report.", "report", MatchTier::prefix},
      {"(report).txt", "report", MatchTier::prefix},
      {"my reports", "report", MatchTier::infix},
      {"a-report.txt", "report", MatchTier::infix},
      {"my report", "report", MatchTier::suffix},
      {"2024-report", "report", MatchTier::suffix},
      {"+--", "--", MatchTier::suffix},
      {"__\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", MatchTier::prefix},  // a high byte starts the word
  };
  for (const Case& c : cases) {
    const std::string_view name(c.name);
    const std::size_t at = name.find(c.term);
    // A term missing from its name would give npos as the offset, so the test stops before
    // matchTier sees it.
    ASSERT_NE(at, std::string_view::npos) << c.name;
    EXPECT_EQ(matchTier(name, at, std::string_view(c.term).size()), c.tier) << c.name;
  }
}

TEST(MatchTier, RawValues) {
  // Raw values 0 to 3 must each convert, as the optional is dereferenced unchecked; 4 is the first
  // to give nullopt.
  for (std::uint8_t raw = 0; raw < 4; ++raw) EXPECT_EQ(rawValue(*matchTier(raw)), raw);
  EXPECT_EQ(matchTier(std::uint8_t{4}), std::nullopt);
  EXPECT_EQ(matchTier(std::uint8_t{255}), std::nullopt);
}

TEST(MatchTier, CaseCheck) {
  const std::vector<std::string> terms{"Report", "PDF"};
  EXPECT_TRUE(holdsEveryCaseTerm("My Report.PDF", terms));
  EXPECT_FALSE(holdsEveryCaseTerm("My report.PDF", terms));
  // Finding one of the terms is not enough: "PDF" is there but "Report" is not. With no terms
  // nothing can be missing, so the answer is true.
  EXPECT_FALSE(holdsEveryCaseTerm("PDF", terms));
  EXPECT_TRUE(holdsEveryCaseTerm("x", std::vector<std::string>{}));
}

TEST(SearchResult, Construction) {
  const SearchResult empty;
  EXPECT_TRUE(empty.ids.empty() && empty.tiers.empty() && empty.caseExact.empty());
  const SearchResult r(std::vector<std::int32_t>{3, 1});
  EXPECT_EQ(r.ids, (std::vector<std::int32_t>{3, 1}));
  EXPECT_TRUE(r.tiers.empty() && r.caseExact.empty());
}

// An index with a few names, some with stored folded forms.
class NameBytes : public ::testing::Test {
 protected:
  std::int32_t add(FileIndex& index, std::int32_t parent, std::string_view name, bool isDir) {
    // A batch of one, so the value append returns can serve as the id of that entry and as the
    // parent of later ones.
    NameBatch batch;
    batch.add(name, isDir, false);
    return index.append(batch, parent);
  }
};

TEST_F(NameBytes, FoldedAndRawNames) {
  FileIndex index("/Data");
  std::lock_guard lock(index.lock);
  const std::int32_t decomposed = add(index, 0,
                                      "E\xCC\x81"
                                      "cole",
                                      true);  // E + combining acute
  const std::int32_t ascii = add(index, decomposed, "ReadMe.TXT", false);
  const std::int32_t invalid = add(index, decomposed, "bad\xFF", false);

  EXPECT_EQ(index.foldedName(decomposed),
            "\xC3\xA9"
            "cole");
  EXPECT_EQ(index.rawName(decomposed),
            "\xC3\x89"
            "cole");  // composed, case kept
  EXPECT_EQ(index.foldedName(ascii), "readme.txt");
  EXPECT_EQ(index.rawName(ascii), "ReadMe.TXT");
  EXPECT_EQ(index.rawName(invalid), "bad\xEF\xBF\xBD");
  EXPECT_EQ(index.foldedName(invalid), "bad\xEF\xBF\xBD");
  EXPECT_EQ(index.foldedName(0), "/data");
}

TEST_F(NameBytes, PathBytes) {
  FileIndex slash("/");
  {
    std::lock_guard lock(slash.lock);
    const std::int32_t users = add(slash, 0, "Users", true);
    const std::int32_t me = add(slash, users, "Me", false);
    // The root's own slash must not be doubled: the child is "/Users/Me", not "//Users/Me".
    EXPECT_EQ(slash.pathBytes(0, false), "/");
    EXPECT_EQ(slash.pathBytes(0, true), "/");
    EXPECT_EQ(slash.pathBytes(me, false), "/Users/Me");
    EXPECT_EQ(slash.pathBytes(me, true), "/users/me");
    EXPECT_EQ(slash.pathBytes(me, false), slash.path(me));
  }
  FileIndex data("/Volumes/D\xC3\x89");
  std::lock_guard lock(data.lock);
  const std::int32_t b = add(data, 0, "B", true);
  const std::int32_t c = add(data, b, "c\xCC\xA7", false);  // c + combining cedilla
  const std::int32_t d = add(data, b, "d", false);
  EXPECT_EQ(data.pathBytes(0, false), "/Volumes/D\xC3\x89");
  EXPECT_EQ(data.pathBytes(0, true), "/volumes/d\xC3\xA9");
  EXPECT_EQ(data.pathBytes(d, false), data.path(d));
  EXPECT_EQ(data.pathBytes(c, false), "/Volumes/D\xC3\x89/B/\xC3\xA7");  // names composed
  EXPECT_EQ(data.pathBytes(c, true), "/volumes/d\xC3\xA9/b/\xC3\xA7");
}

}  // namespace
}  // namespace sorvenix::core
