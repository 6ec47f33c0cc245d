#include "SorvenixCore/store/NameTable.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {
namespace {

// The names a table finds, owned here as the index owns its pool, with the
// hash under test.
struct Names {
  // Swapped per case, so that a test can make chosen names collide.
  std::function<std::uint64_t(const std::string&)> hash;
  // A name's position is its id, so entries are only appended.
  std::vector<std::string> byId;
  NameTable table;

  // The id of the name, added when new.
  std::int64_t intern(const std::string& name) {
    const std::int64_t n = static_cast<std::int64_t>(byId.size());
    // Growing comes before the probe because insert writes where the probe points, which must be
    // in the current slots. A name already present can therefore trigger growth too.
    if (table.needsRoom(n + 1)) table.grow(n + 1);
    const std::uint64_t h = hash(name);
    const NameTable::Probe probe = table.find(h, [&](std::uint32_t id) { return byId[id] == name; });
    if (probe.id >= 0) return probe.id;
    byId.push_back(name);
    table.insert(probe, h, static_cast<std::uint32_t>(n));
    return n;
  }

  std::int64_t find(const std::string& name) const {
    return table.find(hash(name), [&](std::uint32_t id) { return byId[id] == name; }).id;
  }
};

std::uint64_t fullHash(const std::string& name) { return nameTableHash(name); }

TEST(NameTable, FindsEveryNameWhateverTheHashes) {
  struct Case {
    const char* what;
    std::function<std::uint64_t(const std::string&)> hash;
    std::vector<std::string> names;
  };
  const std::string longPrefix(300, 'p');
  // In the prefix case all five names hash as "pppp", so only the comparison tells them apart. In
  // the kept bits case the two hashes differ in bit 63 alone.
  const std::vector<Case> cases = {
      {"the empty name beside others", fullHash, {"", "a", "b", std::string(1, '\x01')}},
      {"every hash equal", [](const std::string&) { return std::uint64_t{42}; }, {"x", "y", "", "xy", "yx"}},
      {"names that differ only after the hashed prefix",
       [](const std::string& s) { return nameTableHash(s.substr(0, 4)); },
       {longPrefix + "a", longPrefix + "b", longPrefix, "pppp", longPrefix + "ab"}},
      {"equal kept bits, different hashes",
       [](const std::string& s) { return (s.size() == 1 ? std::uint64_t{1} << 63 : 0) ^ (std::uint64_t{1} << 34); },
       {"a", "aa"}},
      {"one name in every slot", fullHash, {"only"}},
  };
  for (const Case& c : cases) {
    Names names{c.hash, {}, {}};
    for (std::size_t i = 0; i < c.names.size(); ++i)
      EXPECT_EQ(names.intern(c.names[i]), static_cast<std::int64_t>(i)) << c.what;
    // Interning again must return the first id and append nothing.
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      EXPECT_EQ(names.intern(c.names[i]), static_cast<std::int64_t>(i)) << c.what << ": again " << c.names[i];
      EXPECT_EQ(names.find(c.names[i]), static_cast<std::int64_t>(i)) << c.what;
    }
    EXPECT_EQ(names.find("absent"), -1) << c.what;
  }
}

TEST(NameTable, GrowsPastTwoThirdsAndStillFindsWhatItHeld) {
  Names names{fullHash, {}, {}};
  EXPECT_TRUE(names.table.needsRoom(1));  // no slots yet
  EXPECT_EQ(names.intern("n0"), 0);
  EXPECT_EQ(names.table.slotCount(), NameTable::minimumSlots);
  EXPECT_EQ(names.table.bytes(), 8 * NameTable::minimumSlots);
  // With n0 this makes 682 names: 3 * 682 = 2046 is within 2 * 1024 = 2048, while a 683rd gives
  // 2049 and doubles the slots.
  for (int i = 1; i < 682; ++i) names.intern("n" + std::to_string(i));
  EXPECT_EQ(names.table.slotCount(), 1024);  // 682 names fill 1024 slots to two thirds
  names.intern("n682");
  EXPECT_EQ(names.table.slotCount(), 2048);
  for (int i = 683; i < 5000; ++i) names.intern("n" + std::to_string(i));
  // 5000 names need 15000 / 2 = 7500 slots, so 4096 are too few.
  EXPECT_EQ(names.table.slotCount(), 8192);
  for (std::size_t id = 0; id < names.byId.size(); ++id) {
    EXPECT_EQ(names.find(names.byId[id]), static_cast<std::int64_t>(id)) << names.byId[id];
  }
}

TEST(NameTable, RebuildsFromTheNamesAfterAClear) {
  Names names{fullHash, {}, {}};
  for (const char* n : {"root", "a", "b", "c"}) names.intern(n);
  // Only the table is emptied; byId keeps the names that the rebuild hashes again.
  names.table.clear();
  EXPECT_EQ(names.table.slotCount(), 0);
  EXPECT_EQ(names.table.firstCandidate(fullHash("a")), -1);
  names.table.prefetch(fullHash("a"));  // harmless without slots
  // Ids from 1 on, as the index leaves its root path out.
  names.table.rebuild(4, 1, 4, [&](std::uint32_t id) { return fullHash(names.byId[id]); });
  EXPECT_EQ(names.table.slotCount(), NameTable::minimumSlots);
  EXPECT_EQ(names.find("root"), -1);
  for (std::int64_t id = 1; id < 4; ++id) EXPECT_EQ(names.find(names.byId[static_cast<std::size_t>(id)]), id);
  EXPECT_EQ(names.table.firstCandidate(fullHash("b")), 2);
}

}  // namespace
}  // namespace sorvenix::core
