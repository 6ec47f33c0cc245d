// What the loader checks in an index file's sections before it builds an
// index of them (see FileIndexFile.md, "Loading"). The passes over the large
// sections run in parallel chunks on the compute pool.
//
// Threads: each function works on what it is given; call from one thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

// Sections 1 to 11 of an index file, as read.
struct IndexFileSections {
  std::string root;
  Buffer<std::uint8_t> names;
  Buffer<std::uint32_t> nameStart;
  Buffer<std::uint8_t> nameFlags;
  Buffer<std::uint32_t> nameId;
  Buffer<std::int32_t> parent;
  Buffer<std::uint8_t> flags;
  std::vector<std::uint8_t> unicodeFolded;
  std::vector<std::int32_t> foldedKeys;
  std::vector<std::uint64_t> foldedValues;
  std::string historyId;
};

// Whether the sections hold together: counts agree and stay within the id
// and pool limits; name offsets start at 0 and rise, each name ends with its
// 0 byte and holds no other; entry 0 is the root and every other parent
// comes before its child; name ids are names; folded-form keys are names,
// once each, with values inside the folded-form pool. Keys in another order
// than ascending are sorted here (with their values).
bool isConsistent(IndexFileSections& s);

// Whether saved ranks can be the name order of an index with nameCount
// names: no more ranks than names, each below the number of ranks.
bool ranksAreSound(std::span<const std::uint32_t> ranks, std::int64_t nameCount);

// Clears the boost bit of every flag byte and returns how many have the
// deleted bit.
std::int64_t clearBoostsCountingDeleted(std::span<std::uint8_t> flags);

// The number of 0 bytes among n bytes.
std::int64_t zeroBytes(const std::uint8_t* p, std::int64_t n);

}  // namespace sorvenix::core
