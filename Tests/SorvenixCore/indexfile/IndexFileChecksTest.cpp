#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "SorvenixCore/indexfile/IndexFileChecks.hpp"

namespace sorvenix::core {
namespace {

TEST(IndexFileChecks, ZeroBytesCountsEveryZeroAtAnyLengthAndOffset) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(300);
  for (auto& b : bytes) b = random() % 4 == 0 ? 0 : static_cast<std::uint8_t>(1 + random() % 255);
  for (std::size_t from = 0; from < 17; ++from) {
    for (std::size_t n = 0; from + n <= bytes.size(); n += 1 + n / 8) {
      std::int64_t expected = 0;
      for (std::size_t i = from; i < from + n; ++i) expected += bytes[i] == 0;
      EXPECT_EQ(zeroBytes(bytes.data() + from, static_cast<std::int64_t>(n)), expected) << from << " " << n;
    }
  }
}

// Names whose pool is long enough for the wide passes: a 0 byte inside a
// long name, or a missing one, is found wherever it lies.
TEST(IndexFileChecks, NamesPoolsAreCheckedWhole) {
  auto sections = [](const std::vector<std::string>& names) {
    IndexFileSections s;
    std::string pool;
    std::vector<std::uint32_t> starts;
    for (const std::string& name : names) {
      starts.push_back(static_cast<std::uint32_t>(pool.size()));
      pool += name;
      pool += '\0';
    }
    s.names = Buffer<std::uint8_t>::copying(pool.data(), static_cast<std::int64_t>(pool.size()));
    s.nameStart = Buffer<std::uint32_t>::from(starts);
    s.nameFlags = Buffer<std::uint8_t>::zeroed(static_cast<std::int64_t>(names.size()));
    s.nameId = Buffer<std::uint32_t>::from({0u, 1u, 2u});
    s.parent = Buffer<std::int32_t>::from({-1, 0, 0});
    s.flags = Buffer<std::uint8_t>::from({1, 0, 0});
    return s;
  };
  const std::string longName(70, 'n');
  IndexFileSections sound = sections({"/root", longName, longName + "x"});
  EXPECT_TRUE(isConsistent(sound));
  for (std::size_t at : {8u, 40u, 75u}) {
    IndexFileSections damaged = sections({"/root", longName, longName + "x"});
    damaged.names[static_cast<std::int64_t>(at)] = 0;
    EXPECT_FALSE(isConsistent(damaged)) << at;
  }
  IndexFileSections unterminated = sections({"/root", longName, longName + "x"});
  unterminated.names[unterminated.names.count() - 1] = 'x';
  EXPECT_FALSE(isConsistent(unterminated));
}

}  // namespace
}  // namespace sorvenix::core
