/*
 * Fixes how Buffer sizes, grows and shares its storage. Capacity comes in whole pages, or whole
 * huge pages once the request is big enough, and an append that no longer fits moves the elements
 * to larger storage. Copies refer to the same storage until such a move parts them, which is why
 * several tests compare storage() around a call.
 */
#include "SorvenixCore/base/Buffer.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace sorvenix::core {
namespace {

const std::int64_t kPage = static_cast<std::int64_t>(sysconf(_SC_PAGESIZE));

// Rounds up to whole pages, with one page as the least: with 4096-byte pages 0 gives 4096 and 4097
// gives 8192. It knows nothing of huge pages, so it holds only for requests under a quarter of
// one.
std::int64_t pagesFor(std::int64_t bytes) {
  std::int64_t b = (bytes + kPage - 1) / kPage * kPage;
  return b <= kPage ? kPage : b;
}

struct Pair {
  std::uint64_t key;
  std::int32_t id;
  std::int32_t pad;
};

TEST(Buffer, CapacityIsWholePagesAtLeastOne) {
  EXPECT_EQ(Buffer<std::uint8_t>::withCapacity(0).capacity(), kPage);
  EXPECT_EQ(Buffer<std::uint64_t>::withCapacity(0).capacity(), kPage / 8);
  EXPECT_EQ(Buffer<Pair>::withCapacity(0).capacity(), kPage / 16);
  EXPECT_EQ(Buffer<std::uint32_t>::withCapacity(kPage).capacity(), kPage);  // 4 pages of UInt32
  // With 4096-byte pages, 4097 elements take 16388 bytes, rounded up to 20480, which is room for
  // 5120.
  EXPECT_EQ(Buffer<std::uint32_t>::withCapacity(kPage + 1).capacity(), pagesFor(4 * (kPage + 1)) / 4);
  Buffer<std::uint8_t> empty;
  EXPECT_EQ(empty.count(), 0);
  EXPECT_TRUE(empty.isEmpty());
}

// From a quarter of a huge page up, storage is whole huge pages on a
// huge-page boundary, so that no part of it falls back to small pages.
TEST(Buffer, LargeStorageIsWholeAlignedHugePages) {
  constexpr std::int64_t kHuge = std::int64_t{2} << 20;
  const struct {
    // The capacity asked for and the one it is rounded to. One byte under 512 KiB gives 512 KiB of
    // ordinary pages, 512 KiB itself jumps to 2 MiB, and one byte over 2 MiB takes 4 MiB.
    std::int64_t bytes, capacity;
  } cases[] = {
      {kHuge / 4 - 1, kHuge / 4},
      {kHuge / 4, kHuge},
      {kHuge - 1, kHuge},
      {kHuge, kHuge},
      {kHuge + 1, 2 * kHuge},
      {5 * kHuge + kPage, 6 * kHuge},
  };
  for (const auto& c : cases) {
    auto b = Buffer<std::uint8_t>::withCapacity(c.bytes);
    EXPECT_EQ(b.capacity(), c.capacity) << c.bytes;
    b.data()[0] = 1;  // both ends are mapped
    b.data()[b.capacity() - 1] = 1;
    if (c.capacity >= kHuge) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % kHuge, 0u) << c.bytes;
    }
  }
}

TEST(Buffer, FullBufferDoublesOnNextAppend) {
  auto b = Buffer<std::uint32_t>::withCapacity(0);
  const std::int64_t c = b.capacity();
  for (std::int64_t i = 0; i < c; ++i) b.append(static_cast<std::uint32_t>(i));
  EXPECT_EQ(b.capacity(), c);
  b.append(7);
  EXPECT_EQ(b.capacity(), pagesFor(2 * c * 4) / 4);
  EXPECT_EQ(b.count(), c + 1);
  for (std::int64_t i = 0; i < c; ++i) ASSERT_EQ(b[i], static_cast<std::uint32_t>(i));
  EXPECT_EQ(b[c], 7u);
}

TEST(Buffer, BulkAppendBeyondDoubleAsksForExactlyWhatItNeeds) {
  auto b = Buffer<std::uint8_t>::withCapacity(0);
  const std::int64_t c = b.capacity();
  std::vector<std::uint8_t> fill(static_cast<std::size_t>(c), 1);
  b.append(fill);
  std::vector<std::uint8_t> more(static_cast<std::size_t>(3 * c + 5), 2);
  b.append(more);
  EXPECT_EQ(b.count(), 4 * c + 5);
  // With c = 4096 doubling would give 8192, too little for 16389 bytes, so the need itself is
  // rounded up, to 20480.
  EXPECT_EQ(b.capacity(), pagesFor(4 * c + 5));
  EXPECT_EQ(b[c - 1], 1);
  EXPECT_EQ(b[c], 2);
}

TEST(Buffer, EmptyAppendChangesNothing) {
  auto b = Buffer<std::int32_t>::from({1, 2, 3});
  const auto* storage = b.storage();
  b.append(std::vector<std::int32_t>{});
  EXPECT_EQ(b.count(), 3);
  EXPECT_EQ(b.storage(), storage);
}

TEST(Buffer, ZeroedAndCopying) {
  auto z = Buffer<std::int32_t>::zeroed(1000);
  ASSERT_EQ(z.count(), 1000);
  for (auto v : z) ASSERT_EQ(v, 0);
  // The slots beyond count read as zero too.
  z.append(5);
  // Index 1000 took the 5, so 1001 is the first slot past the count.
  EXPECT_EQ(z.data()[1001], 0);

  std::vector<std::uint64_t> src(3000);
  std::iota(src.begin(), src.end(), 10);
  auto c = Buffer<std::uint64_t>::copying(src.data(), 3000);
  ASSERT_EQ(c.count(), 3000);
  EXPECT_TRUE(std::equal(c.begin(), c.end(), src.begin()));
  // With a length of 0 a null pointer is accepted.
  EXPECT_EQ(Buffer<std::uint64_t>::copying(nullptr, 0).count(), 0);
}

TEST(Buffer, CopiesShareUntilOneGrows) {
  auto a = Buffer<std::uint32_t>::from({1, 2, 3});
  Buffer<std::uint32_t> b = a;
  a[0] = 42;
  EXPECT_EQ(b[0], 42u);
  a.append(4);  // fits: the other copy's count is its own view of the same storage
  EXPECT_EQ(a.storage(), b.storage());

  Buffer<std::uint32_t> snapshot = a;
  const std::int64_t before = snapshot.count();
  while (a.storage() == snapshot.storage()) a.append(9);
  a[1] = 77;
  EXPECT_EQ(snapshot[1], 2u);  // the old storage stays mapped and unchanged
  // Appends that fitted are seen by both, so the snapshot lags by the one element whose append
  // moved a.
  EXPECT_EQ(snapshot.count(), a.count() - 1);
  EXPECT_GE(snapshot.count(), before);
}

TEST(Buffer, SelfAppendSurvivesGrowth) {
  auto a = Buffer<std::uint8_t>::withCapacity(0);
  for (std::int64_t i = 0; i < a.capacity(); ++i) a.append(static_cast<std::uint8_t>(i));
  const std::int64_t n = a.count();
  // The source lies in the full storage that this append replaces, so the old elements must stay
  // readable until they are copied.
  a.append(a.span());
  ASSERT_EQ(a.count(), 2 * n);
  for (std::int64_t i = 0; i < n; ++i) ASSERT_EQ(a[n + i], a[i]);
  a.append(a[0]);  // single element read from storage that moves
  EXPECT_EQ(a[2 * n], a[0]);
}

TEST(Buffer, ContiguousViewsAndReserve) {
  auto b = Buffer<std::int32_t>::from(std::vector<int>{5, 6, 7});
  auto sum = b.withContiguousStorageIfAvailable(
      [](std::span<const std::int32_t> s) { return std::accumulate(s.begin(), s.end(), 0); });
  ASSERT_TRUE(sum.has_value());
  EXPECT_EQ(*sum, 18);
  b.withUnsafeMutableBufferPointer([](std::span<std::int32_t> s) { s[0] = 1; });
  EXPECT_EQ(b[0], 1);
  const auto* storage = b.storage();
  // Asking for the present capacity must move nothing; one element more must move the storage and
  // keep the elements.
  b.reserveCapacity(b.capacity());
  EXPECT_EQ(b.storage(), storage);
  b.reserveCapacity(b.capacity() + 1);
  EXPECT_NE(b.storage(), storage);
  EXPECT_EQ(b.count(), 3);
  EXPECT_EQ(b[2], 7);
  // A range without contiguous storage is appended element by element.
  b.append(std::views::iota(0, 3));
  EXPECT_EQ(b.count(), 6);
  EXPECT_EQ(b[5], 2);
}

TEST(BufferDeathTest, FailedMappingIsFatal) {
  // 2^58 elements of 8 bytes are 2^61 bytes, which fits a signed 64-bit count but is more than a
  // process can map, so the mapping itself fails.
  EXPECT_DEATH(Buffer<std::uint64_t>::withCapacity(std::int64_t{1} << 58), "out of address space \\([0-9]+ bytes\\)");
}

}  // namespace
}  // namespace sorvenix::core
