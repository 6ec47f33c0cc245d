/*
 * Grades names by chunk through add and by addLater, closes the set with finish, and only then
 * reads tiers and case flags through lookup. A map or a plain vector filled alongside holds the
 * expected grades, so a lookup is checked both for names that were graded and for names that were
 * not.
 */
#include "SorvenixCore/search/MatchedNames.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <utility>

namespace sorvenix::core {
namespace {

TEST(MatchedNames, GradesFoundThroughTheirBits) {
  // Names on both sides of word boundaries, in three chunks, and names
  // graded later, one of them also graded by the scan.
  constexpr std::int64_t count = 1'000;
  std::map<std::uint32_t, std::pair<std::uint8_t, bool>> expected;
  MatchedNames matched(count, 3);
  const std::uint32_t chunk0[] = {1, 62, 63};
  const std::uint32_t chunk2[] = {64, 127, 128, 500, 999};  // chunk 1 finds nothing
  for (const std::uint32_t name : chunk0) {
    matched.add(0, name, static_cast<std::uint8_t>(name % 4), name % 2 == 0);
    expected[name] = {static_cast<std::uint8_t>(name % 4), name % 2 == 0};
  }
  for (const std::uint32_t name : chunk2) {
    matched.add(2, name, static_cast<std::uint8_t>(name % 4), name % 2 == 0);
    expected[name] = {static_cast<std::uint8_t>(name % 4), name % 2 == 0};
  }
  // 500 was already graded by chunk 2 with tier 500 % 4 = 0; the map overwrites that with {3,
  // true}, so the test demands that the later grade wins over the scan's.
  for (const std::uint32_t name : {700u, 0u, 65u, 500u}) {
    matched.addLater(name, 3, true);
    expected[name] = {3, true};
  }
  matched.finish();
  const MatchedNames::Lookup grades = matched.lookup();
  for (std::uint32_t name = 0; name < count; ++name) {
    const auto found = expected.find(name);
    const std::uint8_t tier = found == expected.end() ? MatchedNames::noMatch : found->second.first;
    const bool caseExact = found != expected.end() && found->second.second;
    ASSERT_EQ(grades.tier(name), tier) << name;
    ASSERT_EQ(grades.caseExact(name), caseExact) << name;
  }
}

TEST(MatchedNames, DenseAndEmpty) {
  std::mt19937 rng(3);
  constexpr std::int64_t count = 70'000;
  MatchedNames dense(count, 1);
  std::vector<std::uint8_t> tiers(count, MatchedNames::noMatch);
  for (std::uint32_t name = 0; name < count; ++name) {
    // About a quarter of the names stay ungraded, so gaps lie between the dense entries and have
    // to read back as noMatch.
    if (rng() % 4 == 0) continue;
    tiers[name] = static_cast<std::uint8_t>(rng() % 4);
    dense.add(0, name, tiers[name], false);
  }
  dense.finish();
  for (std::uint32_t name = 0; name < count; ++name) ASSERT_EQ(dense.lookup().tier(name), tiers[name]) << name;

  // Four chunks without a single add: finish still has to leave a set that answers for the first
  // and the last name.
  MatchedNames none(count, 4);
  none.finish();
  EXPECT_EQ(none.lookup().tier(0), MatchedNames::noMatch);
  EXPECT_EQ(none.lookup().tier(count - 1), MatchedNames::noMatch);
  EXPECT_FALSE(none.lookup().caseExact(5));
}

}  // namespace
}  // namespace sorvenix::core
