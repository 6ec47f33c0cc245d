/*
 * Holds the search through the name pool against plain loops that give the expected answers. The
 * pool is one run of bytes in which a zero ends every name. The tests go from the search within a
 * range, through the cutting into chunks and the step from a position to its name, up to the scan
 * of a whole pool with different processor counts. Random data comes from fixed seeds, so a
 * failure can be repeated.
 */
#include "SorvenixCore/base/PoolScan.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

// The rules of a match written out: it begins at from or later and before to, and ends by total,
// but may reach past to. Capitals are folded in the pool alone, so a needle holding A to Z finds
// nothing.
std::optional<std::int64_t> naiveFind(const std::vector<std::uint8_t>& needle, const std::vector<std::uint8_t>& pool,
                                      std::int64_t from, std::int64_t to, std::int64_t total) {
  const auto m = static_cast<std::int64_t>(needle.size());
  for (std::int64_t p = std::max<std::int64_t>(from, 0); p < to && p + m <= total; ++p) {
    bool equal = true;
    for (std::int64_t i = 0; i < m && equal; ++i) {
      std::uint8_t b = pool[static_cast<std::size_t>(p + i)];
      // Just the letters get the 0x20 bit; set on every byte it would turn @ (0x40) into 0x60 and
      // [ into {, and so give false matches.
      if (b >= 'A' && b <= 'Z') b |= 0x20;
      equal = b == needle[static_cast<std::size_t>(i)];
    }
    if (equal) return p;
  }
  return std::nullopt;
}

std::optional<std::int64_t> find(std::string_view needle, std::string_view pool, std::int64_t from, std::int64_t to) {
  // An exact-size copy, so that a read past `total` shows under AddressSanitizer.
  const std::vector<std::uint8_t> p = bytesOf(pool);
  const std::vector<std::uint8_t> n = bytesOf(needle);
  return FileIndex::find(n, p.data(), from, to, static_cast<std::int64_t>(p.size()));
}

TEST(FindInPool, EdgeCases) {
  // The length 6 keeps the zero bytes in the string. Abc is at 2, the 40 q at 6 to 45 and tail.PDF
  // at 46 to 53, so total is 54.
  const std::string pool = std::string("x\0Abc\0", 6) + std::string(40, 'q') + "tail.PDF";
  const auto total = static_cast<std::int64_t>(pool.size());
  EXPECT_EQ(find("abc", pool, 0, total), 2);             // Abc found by abc
  EXPECT_EQ(find("Abc", pool, 0, total), std::nullopt);  // capitals in a needle find nothing
  EXPECT_EQ(find("abc", pool, 2, 2), std::nullopt);      // from == to
  EXPECT_EQ(find("abc", pool, 3, total), std::nullopt);
  EXPECT_EQ(find(".pdf", pool, 0, total), total - 4);      // ends exactly at total
  EXPECT_EQ(find("f", pool, 0, total), total - 1);         // one-byte letter
  EXPECT_EQ(find(".", pool, 0, total), total - 4);         // one-byte non-letter
  EXPECT_EQ(find(".", pool, 0, total - 4), std::nullopt);  // must begin before `to`
  EXPECT_EQ(find("pdfx", pool, 0, total), std::nullopt);   // would run past the pool
  EXPECT_EQ(find("qq", pool, 20, 21), 20);
  EXPECT_EQ(find("qt", pool, 0, total), total - 9);
  EXPECT_EQ(find("@", std::string("`@"), 0, 2), 1);  // 0x60 is not 0x40 with 0x20
  EXPECT_EQ(find("[", std::string("{["), 0, 2), 1);
}

TEST(FindInPool, AgreesWithNaiveSearch) {
  std::mt19937 rng(7);
  // Pairs such as [ and { differ by 0x20 just as the two cases of a letter do, so folding too much
  // shows up here.
  const std::string alphabet = std::string("abAB.z_Z@`[{") + '\0' + "\xC3\xA9";
  for (int round = 0; round < 3000; ++round) {
    const auto total = static_cast<std::int64_t>(rng() % 90);
    std::vector<std::uint8_t> pool(static_cast<std::size_t>(total));
    for (auto& b : pool) b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
    std::vector<std::uint8_t> needle(1 + rng() % 6);
    for (auto& b : needle) {
      // Capitals are drawn again because a needle with one can match nothing; zeros, which end a
      // name, are drawn again as well.
      do b = static_cast<std::uint8_t>(alphabet[rng() % alphabet.size()]);
      while (b == 0 || (b >= 'A' && b <= 'Z'));
    }
    // Plant an occurrence with random capitals, sometimes at the very end.
    if (total >= static_cast<std::int64_t>(needle.size()) && rng() % 2) {
      // About a third of the planted needles end exactly where the pool does, so a missed last
      // position would show.
      const std::size_t at = rng() % 3 == 0 ? pool.size() - needle.size() : rng() % (pool.size() - needle.size() + 1);
      for (std::size_t i = 0; i < needle.size(); ++i) {
        const std::uint8_t b = needle[i];
        pool[at + i] = (b >= 'a' && b <= 'z' && rng() % 2) ? static_cast<std::uint8_t>(b - 0x20) : b;
      }
    }
    const std::int64_t from = total ? static_cast<std::int64_t>(rng() % (total + 1)) : 0;
    // This can come out as total + 1 and is cut back to total below; from == to gives an empty
    // range.
    const std::int64_t to = from + static_cast<std::int64_t>(rng() % (total - from + 2));
    ASSERT_EQ(findInPool(needle, pool.data(), from, std::min(to, total), total),
              naiveFind(needle, pool, from, std::min(to, total), total))
        << "round " << round;
  }
}

TEST(PoolChunkBoundaries, HoldWholeNamesAndCoverThePool) {
  // An empty pool still has two boundaries, that is, one empty chunk.
  EXPECT_EQ(poolChunkBoundaries(nullptr, 0, 8), (std::vector<std::int64_t>{0, 0}));
  std::vector<std::uint8_t> small{'a', 0, 'b', 0};
  EXPECT_EQ(poolChunkBoundaries(small.data(), 4, 8), (std::vector<std::int64_t>{0, 4}));

  // 3.5 MiB of names: 3 chunks with 1 processor (min(4, 3)), up to 3 with 8.
  std::vector<std::uint8_t> pool;
  while (pool.size() < (7u << 19)) {
    pool.insert(pool.end(), 1000 + pool.size() % 7, 'n');
    pool.push_back(0);
  }
  for (int processors : {1, 8}) {
    const auto bounds = poolChunkBoundaries(pool.data(), static_cast<std::int64_t>(pool.size()), processors);
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_EQ(bounds.front(), 0);
    EXPECT_EQ(bounds.back(), static_cast<std::int64_t>(pool.size()));
    for (std::size_t i = 1; i + 1 < bounds.size(); ++i) {
      // The byte before an inner boundary is the zero ending a name, so no name is split between
      // chunks.
      EXPECT_EQ(pool[static_cast<std::size_t>(bounds[i] - 1)], 0) << i;
      EXPECT_LE(bounds[i - 1], bounds[i]);
    }
  }
}

TEST(NameHolding, FindsTheGreatestStartNotAbove) {
  const std::vector<std::uint32_t> starts{0, 5, 6, 10, 30, 31, 32, 100};
  // The positions run past the last start, 100, where the last name is the answer. For c = 7 it is
  // name 2, as 6 <= 7 < 10.
  for (std::int64_t c = 0; c < 120; ++c) {
    std::int64_t expected = 0;
    while (expected + 1 < static_cast<std::int64_t>(starts.size()) && starts[expected + 1] <= c) ++expected;
    // from is the name to begin at; as long as it is not above the answer, it must not change it.
    for (std::int64_t from = 0; from <= expected; ++from) ASSERT_EQ(nameHolding(starts, from, c), expected);
  }
}

// names[j] lies at bytes[starts[j]] and is followed by a zero, so the three vectors must be filled
// together to stay in step.
struct Pool {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint32_t> starts;
  std::vector<std::string> names;
};

// Adds names of zero to three parts until minBytes is reached, so the pool can end a little above
// it. Empty names come up, and so do needles joined from two parts, such as re and port.
Pool randomPool(std::mt19937& rng, std::size_t minBytes) {
  Pool p;
  const char* parts[] = {"report", "Report", "REPO", "x", "", "notes.txt", "a.pdf", "re", "port", "\xC3\x89t\xC3\xA9"};
  while (p.bytes.size() < minBytes) {
    std::string name;
    const int k = static_cast<int>(rng() % 4);
    for (int i = 0; i < k; ++i) name += parts[rng() % std::size(parts)];
    p.starts.push_back(static_cast<std::uint32_t>(p.bytes.size()));
    p.bytes.insert(p.bytes.end(), name.begin(), name.end());
    p.bytes.push_back(0);
    p.names.push_back(std::move(name));
  }
  return p;
}

// Per name, the position of the needle's first occurrence, or -1.
std::vector<std::int64_t> naiveScan(const Pool& p, const std::vector<std::uint8_t>& needle) {
  std::vector<std::int64_t> hits(p.names.size(), -1);
  for (std::size_t j = 0; j < p.names.size(); ++j) {
    const std::int64_t start = p.starts[j];
    const std::int64_t end = start + static_cast<std::int64_t>(p.names[j].size());
    // end serves as both to and total, so a match has to lie wholly inside the name and cannot run
    // on into the next one.
    if (auto c = naiveFind(needle, p.bytes, start, end, end)) hits[j] = *c;
  }
  return hits;
}

// Runs the scan; per name the position reported, -1 when none, -2 when
// reported twice. Each name is written by one chunk only, so no lock.
std::vector<std::int64_t> scan(const Pool& p, const std::vector<std::uint8_t>& needle, int processors,
                               const std::function<bool()>& isCancelled = {}) {
  std::vector<std::int64_t> got(p.names.size(), -1);
  platform::ScopedProcessorCount count(processors);
  scanNamesPool(needle, p.bytes.data(), static_cast<std::int64_t>(p.bytes.size()), p.starts, isCancelled,
                [&](std::int64_t name, std::int64_t c) {
                  auto& slot = got[static_cast<std::size_t>(name)];
                  // A second report turns the slot to -2, which naiveScan never gives, so
                  // duplicates fail the comparison.
                  slot = slot == -1 ? c : -2;
                });
  return got;
}

TEST(ScanNamesPool, FindsEachNameOnceAtItsFirstOccurrence) {
  std::mt19937 rng(11);
  // The last two match nothing: zzz is in no part, and the accented capital C3 89 in the pool is
  // not folded to the C3 A9 of the needle.
  const std::vector<const char*> many{"report", "re", "r", ".", "\xC3\xA9t", "zzz"};
  const std::vector<const char*> few{"report", "r"};
  // The large pool spans two chunks: boundaries, and names found near them.
  for (std::size_t size : {std::size_t{300}, std::size_t{(9u << 20) / 4}}) {
    const Pool p = randomPool(rng, size);
    for (const char* needleText : size < 1000 ? many : few) {
      const std::vector<std::uint8_t> needle = bytesOf(needleText);
      const auto expected = naiveScan(p, needle);
      for (int processors : {1, 8}) {
        EXPECT_EQ(scan(p, needle, processors), expected) << needleText << " on " << processors << " processors";
      }
    }
  }
}

TEST(ScanNamesPool, CancelledScanGivesASubset) {
  std::mt19937 rng(5);
  const Pool p = randomPool(rng, (9u << 20) / 4);
  const std::vector<std::uint8_t> needle = bytesOf("r");
  std::atomic<int> polls{0};
  // True from the first poll on. The counter is atomic because chunks may poll from several
  // threads.
  const auto got = scan(p, needle, 4, [&] { return ++polls > 0; });
  EXPECT_GT(polls.load(), 0);
  const auto all = naiveScan(p, needle);
  std::size_t found = 0;
  std::size_t matching = 0;
  for (std::size_t j = 0; j < got.size(); ++j) {
    matching += all[j] >= 0;
    // A name left out is fine here, but a reported one must have the right position, so -2 would
    // fail too.
    if (got[j] == -1) continue;
    ++found;
    EXPECT_EQ(got[j], all[j]) << j;
  }
  // Some names may be reported before the scan stops, but fewer than match, or the cancelling had
  // no effect.
  EXPECT_LT(found, matching);
}

}  // namespace
}  // namespace sorvenix::core
