/*
 * Builds ScratchBytes buffers of many sizes, dirties, moves and releases them, and checks what
 * later buffers contain. Every new buffer must hold its requested fill value even after earlier
 * ones were overwritten and given back, a move must hand over the same pointer, and the number of
 * kept mappings, which is counted across objects and threads, must stay at four or below.
 */
#include "SorvenixCore/base/ScratchBytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace sorvenix::core {
namespace {

bool allEqual(const ScratchBytes& a, std::uint8_t value) {
  return std::all_of(a.data(), a.data() + a.size(), [&](std::uint8_t b) { return b == value; });
}

TEST(ScratchBytes, MadeFilledAtEverySize) {
  for (const std::int64_t n : {1, 4095, 4096, 4097, 600'000, (3 << 20) + 1}) {
    ScratchBytes a(n, 0xAB);
    ASSERT_EQ(a.size(), static_cast<std::size_t>(n));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(allEqual(a, 0xAB)) << n;
    a[a.size() - 1] = 1;
    EXPECT_EQ(a[a.size() - 1], 1);
  }
  const ScratchBytes none(0, 7);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

TEST(ScratchBytes, AReusedMappingIsFilledAfresh) {
  for (int round = 0; round < 3; ++round) {
    std::vector<ScratchBytes> arrays;
    for (const std::int64_t n : {600'000, 700'000, 5'000, 1'000'000, 12, 2'500'000}) {
      arrays.emplace_back(n, 0);
      // The bytes are dirtied before they go back, so a reused mapping that skipped its fill would
      // show 0x55 below, which no round value (0, 1 or 2) can match.
      std::memset(arrays.back().data(), 0x55, arrays.back().size());
    }
    arrays.clear();
    EXPECT_LE(ScratchBytes::keptMappings(), 4);
    for (const std::int64_t n : {650'000, 4'000, 2'000'000}) {
      const ScratchBytes again(n, static_cast<std::uint8_t>(round));
      EXPECT_TRUE(allEqual(again, static_cast<std::uint8_t>(round))) << n;
    }
  }
}

TEST(ScratchBytes, MovesHandOverTheBytes) {
  ScratchBytes a(1000, 3);
  const std::uint8_t* bytes = a.data();
  ScratchBytes b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), bytes);
  ScratchBytes c(10, 4);
  c = std::move(b);  // c's own bytes go back first
  EXPECT_EQ(c.data(), bytes);
  EXPECT_EQ(c.size(), 1000u);
  EXPECT_TRUE(allEqual(c, 3));
  c.release();
  EXPECT_TRUE(c.empty());
  c.release();  // a second release does nothing
}

TEST(ScratchBytes, ThreadsMakeAndReleaseAtOnce) {
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 40; ++i) {
        // The largest value is 5 * 40 + 39 = 239, so the cast loses nothing and no two buffers of
        // the test share a fill value.
        const auto value = static_cast<std::uint8_t>(t * 40 + i);
        ScratchBytes a((i % 3 == 0) ? 600'000 + 1'000 * t : 3'000 + 100 * i, value);
        // Each thread writes only its own element, and the vector is read after the joins, so it
        // needs no lock.
        if (!allEqual(a, value)) ++failures[static_cast<std::size_t>(t)];
        std::memset(a.data(), 0xEE, a.size());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(6, 0));
  EXPECT_LE(ScratchBytes::keptMappings(), 4);
}

}  // namespace
}  // namespace sorvenix::core
