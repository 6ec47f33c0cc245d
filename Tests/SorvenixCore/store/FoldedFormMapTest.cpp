/*
 * Checks that a map from ids to 64-bit values, here mostly a packed offset and length, iterates in
 * ascending id order and finds values by id.
 */
#include "SorvenixCore/store/FoldedFormMap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sorvenix::core {
namespace {

TEST(FoldedFormMap, KeepsIdsSortedWhateverTheInsertOrder) {
  FoldedFormMap map;
  EXPECT_EQ(map.find(3), nullptr);
  map.insert(5, FoldedFormMap::pack(0, 3));
  map.insert(9, FoldedFormMap::pack(3, 2));
  map.insert(7, FoldedFormMap::pack(5, 4));  // out of order, as a loaded file may have it
  map.insert(1, 11);
  map.insert(9, FoldedFormMap::pack(9, 1));  // replaces
  // Five inserts leave four ids: the second insert of 9 overwrites its value, so its offset goes
  // from 3 to 9.
  ASSERT_EQ(map.size(), 4);
  std::vector<std::int32_t> ids;
  for (const auto& e : map) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 5, 7, 9}));
  ASSERT_NE(map.find(7), nullptr);
  EXPECT_EQ(FoldedFormMap::offsetOf(*map.find(7)), 5u);
  EXPECT_EQ(FoldedFormMap::lengthOf(*map.find(7)), 4u);
  EXPECT_EQ(FoldedFormMap::offsetOf(*map.find(9)), 9u);
  EXPECT_EQ(*map.find(1), 11u);
  EXPECT_EQ(map.find(6), nullptr);
  EXPECT_FALSE(map.contains(10));
  // Two 32-bit maxima fill all 64 bits, so offset and length neither overlap nor lose bits.
  EXPECT_EQ(FoldedFormMap::pack(0xFFFFFFFFu, 0xFFFFFFFFu), ~std::uint64_t{0});
}

}  // namespace
}  // namespace sorvenix::core
