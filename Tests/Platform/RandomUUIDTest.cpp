/*
 * Draws 64 UUIDs and checks that each has the upper-case version 4 form and that none repeats.
 */
#include "Platform/Random/RandomUUID.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace sorvenix::platform {
namespace {

TEST(RandomUUID, IsAFreshVersion4UUIDInUpperCase) {
  // The fixed 4 is the version; [89AB] holds the variant, whose top two bits are 10.
  const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const std::string uuid = randomUUID();
    EXPECT_TRUE(std::regex_match(uuid, form)) << uuid;
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace sorvenix::platform
