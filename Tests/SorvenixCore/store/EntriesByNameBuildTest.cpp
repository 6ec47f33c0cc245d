#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "SorvenixCore/store/EntriesByNameBuild.hpp"

namespace sorvenix::core {
namespace {

// The build reads its snapshot while the array it shares storage with grows
// (and moves to new storage): the table covers the snapshot's entries, as a
// build on the spot would.
TEST(EntriesByNameBuild, BuildsTheSnapshotWhileTheArrayGrows) {
  std::mt19937 random(3);
  constexpr std::int64_t names = 5'000;
  Buffer<std::uint32_t> nameIds;
  for (int i = 0; i < 200'000; ++i) nameIds.append(static_cast<std::uint32_t>(random() % names));
  const std::int64_t entries = nameIds.count();
  EntriesByName expected;
  expected.build(nameIds.span(), names, 7);

  EntriesByNameBuild build;
  EXPECT_FALSE(build.running());
  EXPECT_FALSE(build.take(true));  // nothing started
  build.startUnlessRunning(nameIds, entries, names, 7);
  EXPECT_TRUE(build.running());
  build.startUnlessRunning(nameIds, entries, names, 8);  // one build at a time: this one is not made
  for (int i = 0; i < 1'000'000; ++i) nameIds.append(static_cast<std::uint32_t>(names + random() % 10));
  std::optional<EntriesByName> table = build.take(true);
  ASSERT_TRUE(table);
  EXPECT_FALSE(build.running());
  EXPECT_FALSE(build.finished());
  EXPECT_FALSE(build.take());  // taken once

  EXPECT_EQ(table->coveredEntries(), entries);
  EXPECT_EQ(table->coveredNames(), names);
  EXPECT_TRUE(table->serves(7, entries));
  EXPECT_FALSE(table->serves(8, entries));
  for (std::uint32_t j = 0; j < names; ++j) {
    const auto a = table->of(j);
    const auto b = expected.of(j);
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << j;
  }
}

}  // namespace
}  // namespace sorvenix::core
