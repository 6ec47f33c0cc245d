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
struct Names {
  std::string pool;
  std::vector<std::uint32_t> starts;

  explicit Names(const std::vector<std::string>& names) {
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
    void (*damage)(Names&);
    bool sound;
  };
  const Row rows[] = {
      {"sound", [](Names&) {}, true},
      {"0 byte inside a long name", [](Names& n) { n.pool[20] = 0; }, false},
      {"0 byte inside the last name", [](Names& n) { n.pool[n.pool.size() - 2] = 0; }, false},
      {"unterminated", [](Names& n) { n.pool.back() = 'x'; }, false},
      {"terminator moved",
       [](Names& n) {
         n.pool[46] = 'n';
         n.pool[45] = 0;
       },
       false},
      {"offset inside a name", [](Names& n) { n.starts[2] += 1; }, false},
      {"offsets swapped", [](Names& n) { std::swap(n.starts[1], n.starts[2]); }, false},
      {"an offset too many", [](Names& n) { n.starts.push_back(static_cast<std::uint32_t>(n.pool.size() - 2)); },
       false},
      {"an offset too few", [](Names& n) { n.starts.pop_back(); }, false},
  };
  for (const Row& row : rows) {
    Names n(names);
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
