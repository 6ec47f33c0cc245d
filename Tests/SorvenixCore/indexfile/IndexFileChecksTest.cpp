#include <gtest/gtest.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/indexfile/IndexFileChecks.hpp"

namespace sorvenix::core {
namespace {

// A names pool and its offsets, as a file would hold them.
struct NamesPool {
  std::string pool;
  std::vector<std::uint32_t> starts;

  explicit NamesPool(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      starts.push_back(static_cast<std::uint32_t>(pool.size()));
      pool += name;
      pool += '\0';
    }
  }

  // Whether the pool passes the loader's checks when read in two pieces,
  // [0, cut) and [cut, end): the piece checks and those after them.
  bool passWhenCutAt(std::int64_t cut) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(pool.data());
    const auto n = static_cast<std::int64_t>(pool.size());
    const std::span<const std::uint32_t> s(starts);
    return startsRise(starts.data(), 0, static_cast<std::int64_t>(starts.size()), n) && starts[0] == 0 &&
           p[n - 1] == 0 && namesEndIn(p, n, s, 0, cut) && namesEndIn(p, n, s, cut, n);
  }
};

// Wherever the pool is cut into pieces, a sound pool passes and a damaged
// one fails: a 0 byte inside a name, a missing or moved one, an offset that
// points inside a name.
TEST(IndexFileChecks, NamesPoolsPassOrFailWhereverTheyAreCut) {
  const std::string longName(40, 'n');
  const std::vector<std::string> names = {"/root", longName, "a", longName + "x", "bc"};
  struct Row {
    const char* what;
    void (*damage)(NamesPool&);
    bool sound;
  };
  const Row rows[] = {
      {"sound", [](NamesPool&) {}, true},
      {"0 byte inside a long name", [](NamesPool& n) { n.pool[20] = 0; }, false},
      {"0 byte inside the last name", [](NamesPool& n) { n.pool[n.pool.size() - 2] = 0; }, false},
      {"unterminated", [](NamesPool& n) { n.pool.back() = 'x'; }, false},
      {"terminator moved",
       [](NamesPool& n) {
         n.pool[46] = 'n';
         n.pool[45] = 0;
       },
       false},
      {"offset inside a name", [](NamesPool& n) { n.starts[2] += 1; }, false},
      {"offsets swapped", [](NamesPool& n) { std::swap(n.starts[1], n.starts[2]); }, false},
      {"an offset too many", [](NamesPool& n) { n.starts.push_back(static_cast<std::uint32_t>(n.pool.size() - 2)); },
       false},
      {"an offset too few", [](NamesPool& n) { n.starts.pop_back(); }, false},
  };
  for (const Row& row : rows) {
    NamesPool n(names);
    row.damage(n);
    for (std::int64_t cut = 0; cut <= static_cast<std::int64_t>(n.pool.size()); ++cut) {
      EXPECT_EQ(n.passWhenCutAt(cut), row.sound) << row.what << ", cut at " << cut;
    }
  }
}

// Offsets that rise within each piece but fall across a seam.
TEST(IndexFileChecks, OffsetsMustRiseAcrossSeams) {
  const std::vector<std::uint32_t> starts = {0, 3, 5, 4, 9, 12};
  EXPECT_TRUE(startsRise(starts.data(), 0, 3, 20));
  EXPECT_TRUE(startsRise(starts.data(), 3, 6, 20));
  EXPECT_FALSE(startsRiseAcross(starts, 3));
  EXPECT_TRUE(startsRiseAcross(std::vector<std::uint32_t>{0, 3, 5, 6, 9, 12}, 3));
  EXPECT_FALSE(startsRise(starts.data(), 3, 6, 12));  // 12 is the pool's end
}

// The checks over 32-bit elements look at four at a time: a fault is found
// in every lane and in the elements left over, whatever the range's start,
// also where only an unsigned compare tells sound from unsound (values of
// 2^31 and up).
TEST(IndexFileChecks, ElementChecksFindAFaultWhereverItLies) {
  constexpr std::int64_t n = 23;
  constexpr std::uint32_t high = 0x8000'0000u;
  constexpr std::uint32_t poolEnd = high + 3 * n;
  struct Row {
    const char* what;
    std::uint32_t (*sound)(std::int64_t i);  // a sound element i
    std::uint32_t (*fault)(std::int64_t i, std::uint32_t before);  // an unsound one
    bool (*check)(const std::uint32_t* values, std::int64_t first, std::int64_t end);
  };
  const Row rows[] = {
      {"offsets: equal to the one before", [](std::int64_t i) { return high + 3 * static_cast<std::uint32_t>(i); },
       [](std::int64_t, std::uint32_t before) { return before; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) { return startsRise(v, f, e, poolEnd); }},
      {"offsets: at the pool's end", [](std::int64_t i) { return high + 3 * static_cast<std::uint32_t>(i); },
       [](std::int64_t, std::uint32_t) { return poolEnd; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) { return startsRise(v, f, e, poolEnd); }},
      {"offsets: below 2^31 after one above", [](std::int64_t i) { return high + 3 * static_cast<std::uint32_t>(i); },
       [](std::int64_t, std::uint32_t) { return 5u; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) { return startsRise(v, f, e, poolEnd); }},
      {"ids: at the limit", [](std::int64_t i) { return high + static_cast<std::uint32_t>(i % 5); },
       [](std::int64_t, std::uint32_t) { return high + 5; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) { return allBelow(v, f, e, high + 5); }},
      {"ids: the largest", [](std::int64_t i) { return static_cast<std::uint32_t>(i); },
       [](std::int64_t, std::uint32_t) { return 0xFFFF'FFFFu; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) { return allBelow(v, f, e, n); }},
      {"parents: the entry itself", [](std::int64_t i) { return static_cast<std::uint32_t>(i - 1); },
       [](std::int64_t i, std::uint32_t) { return static_cast<std::uint32_t>(i); },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) {
         return parentsComeFirst(reinterpret_cast<const std::int32_t*>(v), f, e);
       }},
      {"parents: -1", [](std::int64_t i) { return static_cast<std::uint32_t>(i / 2); },
       [](std::int64_t, std::uint32_t) { return 0xFFFF'FFFFu; },
       [](const std::uint32_t* v, std::int64_t f, std::int64_t e) {
         return parentsComeFirst(reinterpret_cast<const std::int32_t*>(v), f, e);
       }},
  };
  for (const Row& row : rows) {
    std::vector<std::uint32_t> values(n);
    for (std::int64_t i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = row.sound(i);
    for (std::int64_t first = 0; first < 6; ++first) {
      EXPECT_TRUE(row.check(values.data(), first, n)) << row.what << ", sound from " << first;
      // From the range's second element: how the first compares with the one
      // before it is the seam check's to judge, and entry 0's parent edgesHold's.
      for (std::int64_t at = first + 1; at < n; ++at) {
        std::vector<std::uint32_t> damaged = values;
        damaged[static_cast<std::size_t>(at)] = row.fault(at, values[static_cast<std::size_t>(at - 1)]);
        EXPECT_FALSE(row.check(damaged.data(), first, n)) << row.what << ", from " << first << ", at " << at;
      }
    }
  }
}

TEST(IndexFileChecks, FlagPassClearsBoostsAndCountsAtAnyOffset) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> original(300);
  for (auto& f : original) f = static_cast<std::uint8_t>(random() % 16);
  for (std::int64_t from = 0; from < 17; ++from) {
    for (std::int64_t n = 0; from + n <= static_cast<std::int64_t>(original.size()); n += 1 + n / 8) {
      std::vector<std::uint8_t> flags = original;
      const FlagCounts counts = clearBoostsCounting(flags.data(), from, from + n);
      FlagCounts expected;
      for (std::int64_t i = 0; i < static_cast<std::int64_t>(flags.size()); ++i) {
        const bool inside = i >= from && i < from + n;
        const std::uint8_t f = original[static_cast<std::size_t>(i)];
        EXPECT_EQ(flags[static_cast<std::size_t>(i)], inside ? f & ~FileIndex::boostFlag : f) << from << " " << n;
        if (!inside) continue;
        expected.deleted += (f & FileIndex::deletedFlag) != 0;
        expected.liveFolders += (f & (FileIndex::dirFlag | FileIndex::deletedFlag)) == FileIndex::dirFlag;
      }
      EXPECT_EQ(counts.deleted, expected.deleted) << from << " " << n;
      EXPECT_EQ(counts.liveFolders, expected.liveFolders) << from << " " << n;
    }
  }
}

}  // namespace
}  // namespace sorvenix::core
