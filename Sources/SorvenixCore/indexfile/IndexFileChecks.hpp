// What the loader checks in an index file's sections before it builds an
// index of them (see FileIndexFile.md, "Loading").
//
// The checks of the large sections are piece checks: each looks at one range
// of one section, so that the reader can run it on a piece right after
// reading it (IndexFileReader), while the bytes are in the cache. The other
// checks cover what no piece sees alone: the counts (before anything is
// read), the first elements, the seams between pieces, the folded-form table.
//
// Threads: piece checks of different ranges may run on several threads at
// once; each reads its own range (and, for the names pool, the read name
// offsets) and writes only its own range. The rest: call from one thread.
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

// Whether the counts agree and stay within the id and pool limits: as many
// keys as values, at least one name and one entry, nameFlags as long as
// nameStart, parent and flags as long as nameId, ids and pool offsets within
// their widths. Needs no element.
bool countsAgree(const IndexFileSections& s);

// ---- piece checks, each over the elements [first, end) of its section ----

// Name offsets: each below the pool's size and above the one before it
// within the range (startsRiseAcross covers the seams). Requires: poolBytes
// below 2^32, as countsAgree ensures.
bool startsRise(const std::uint32_t* starts, std::int64_t first, std::int64_t end, std::int64_t poolBytes);

// The 0 bytes in p[first, end).
std::int64_t zeroBytes(const std::uint8_t* p, std::int64_t first, std::int64_t end);

// The names pool's bytes [first, end): each name that begins in (first, end]
// has a 0 byte right before it, and the range holds no other 0 byte but the
// pool's last. With startsRise and the edges, this is: each name ends with
// its 0 byte and holds no other. Requires: `starts` read; their order need
// not be sound.
bool namesEndIn(const std::uint8_t* pool, std::int64_t poolBytes, std::span<const std::uint32_t> starts,
                std::int64_t first, std::int64_t end);

// Every value below limit (name ids, ranks).
bool allBelow(const std::uint32_t* values, std::int64_t first, std::int64_t end, std::uint64_t limit);

// Every entry's parent is at least 0 and below the entry's own id (entry 0,
// the root, is left to edgesHold).
bool parentsComeFirst(const std::int32_t* parents, std::int64_t first, std::int64_t end);

// What the pass over the flag bytes counts.
struct FlagCounts {
  std::int64_t deleted = 0;      // bytes with the deleted bit
  std::int64_t liveFolders = 0;  // bytes with the folder bit and without the deleted bit
};
// Clears the boost bit of flags[first, end) and counts them.
FlagCounts clearBoostsCounting(std::uint8_t* flags, std::int64_t first, std::int64_t end);

// ---- after the pieces ----

// Whether name offsets rise also across the seams between pieces of `step`
// elements (elements step, 2 × step, ...).
bool startsRiseAcross(std::span<const std::uint32_t> starts, std::int64_t step);

// Whether the first name starts at 0, the pool ends with a 0 byte and entry
// 0 has parent -1. Requires: countsAgree.
bool edgesHold(const IndexFileSections& s);

// Keys are name ids, once each; values lie inside the folded-form pool.
// Keys in another order than ascending are sorted here (with their values).
// Requires: countsAgree.
bool foldedFormsAreSound(IndexFileSections& s);

}  // namespace sorvenix::core
