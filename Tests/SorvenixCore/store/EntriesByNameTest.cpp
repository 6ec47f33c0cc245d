// The entries of each name against lists gathered entry by entry; and the
// entries of several names, few or many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SorvenixCore/store/EntriesByName.hpp"

namespace sorvenix::core {
namespace {

struct Shape {
  const char* what;
  std::int64_t entries;
  std::int64_t names;
  bool skewed;  // a few names hold most entries, as "README" or "__init__.py" do
};

std::vector<std::uint32_t> nameIdsOf(const Shape& shape) {
  std::mt19937 random(static_cast<unsigned>(shape.entries + shape.names));
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(shape.entries));
  for (std::uint32_t& id : ids) {
    const auto any = static_cast<std::uint32_t>(random() % static_cast<std::uint32_t>(shape.names));
    id = shape.skewed && random() % 4 != 0 ? any % 3 : any;
  }
  return ids;
}

TEST(EntriesByName, ListsEachNamesEntriesInOrder) {
  const Shape shapes[] = {
      {"few entries", 1'000, 50, false},
      {"many entries", 300'000, 20'000, false},
      {"many entries on a few names", 300'000, 70'000, true},
      {"more names than entries", 100'000, 200'000, false},
      {"one name", 100'000, 1, false},
  };
  for (const Shape& shape : shapes) {
    const std::vector<std::uint32_t> ids = nameIdsOf(shape);
    std::vector<std::vector<std::int32_t>> expected(static_cast<std::size_t>(shape.names));
    for (std::size_t e = 0; e < ids.size(); ++e) expected[ids[e]].push_back(static_cast<std::int32_t>(e));

    EntriesByName table;
    table.build(ids, shape.names, 4);
    ASSERT_EQ(table.coveredEntries(), shape.entries) << shape.what;
    ASSERT_EQ(table.coveredNames(), shape.names) << shape.what;
    for (std::uint32_t j = 0; j < shape.names; ++j) {
      const auto listed = table.of(j);
      ASSERT_TRUE(std::equal(listed.begin(), listed.end(), expected[j].begin(), expected[j].end()))
          << shape.what << ", name " << j;
    }

    // The entries of every seventh name (many), of every 997th (few) and
    // of one name, merged in order.
    for (const std::uint32_t step : {7u, 997u, 100'000'000u}) {
      std::vector<std::uint32_t> names;
      std::vector<std::int32_t> merged;
      for (std::uint32_t j = 0; j < shape.names; j += step) {
        names.push_back(j);
        merged.insert(merged.end(), expected[j].begin(), expected[j].end());
      }
      std::sort(merged.begin(), merged.end());
      EXPECT_EQ(table.entriesOf(names), merged) << shape.what << ", every " << step << "th name";
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
