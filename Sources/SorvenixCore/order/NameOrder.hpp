// The global name order: every distinct name of an index gets a rank in one
// natural, case-insensitive order, so that result lists sort by comparing
// ranks instead of names. This file holds the comparison and the pure steps
// of building and keeping an order; FileIndex holds the ranks (nameRank,
// rankedNames) and takes its lock around them.
//
// Threads: pure functions; many threads may call them at once.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/FoldedFormMap.hpp"

namespace sorvenix::core {

// A name id that a compaction drops, in the map that remapRanks reads.
inline constexpr std::uint32_t kDroppedName = 0xFFFFFFFFu;

// The order of two names: negative when a comes first, 0 when they are
// equal in the order, positive when b comes first. Leading ASCII bytes that
// are neither letters nor digits are skipped, digit runs compare by value,
// ASCII letter case never decides, other bytes compare unsigned; ties go to
// fewer skipped bytes, then to the bytes from the start, then to the shorter
// name.
std::int32_t compareNames(const std::uint8_t* a, std::int64_t aLength, const std::uint8_t* b, std::int64_t bLength);
inline std::int32_t compareNames(std::string_view a, std::string_view b) {
  return compareNames(reinterpret_cast<const std::uint8_t*>(a.data()), static_cast<std::int64_t>(a.size()),
                      reinterpret_cast<const std::uint8_t*>(b.data()), static_cast<std::int64_t>(b.size()));
}

// The name arrays an order is built from, read without the index lock. The
// buffers share storage with the index's (appends beyond the captured counts
// do not touch what is read; a storage replaced by growth stays mapped while
// referenced); the folded forms are copies.
struct NameSnapshot {
  Buffer<std::uint8_t> names;
  Buffer<std::uint32_t> nameStart;
  Buffer<std::uint8_t> nameFlags;
  std::vector<std::uint8_t> unicodeFolded;
  FoldedFormMap unicodeFoldedAt;
  std::int64_t count = 0;      // names
  std::int64_t poolBytes = 0;  // bytes of `names` in use
};

// The rank of every name of the snapshot (by name id): names compared by
// their folded forms, numbered densely, equal names sharing a rank. Sorts on
// several threads from 100,000 names up.
Buffer<std::uint32_t> rankNames(const NameSnapshot& snapshot);

// The ranks of the surviving names after a compaction, by new name id:
// `ranks` by old name id, `map` old name id -> new name id (kDroppedName for
// a dropped name). Survivors close the gaps and keep their ties. Requires:
// kept names keep their order, so ranked survivors are new ids 0 ..< n.
Buffer<std::uint32_t> remapRanks(std::span<const std::uint32_t> ranks, std::span<const std::uint32_t> map);

// True when there is no order, or when more names are unranked than 10,000
// (under 1,000,000 names) or 1% of the names.
bool nameOrderIsStale(std::int64_t names, std::int64_t ranked);

}  // namespace sorvenix::core
