// EntriesByName: the entry ids of each name, for searches that match few
// names.
//
// A plain search grades names; turning them into entries with a pass over
// every entry costs the same for ten matches as for a million. With this
// table the search visits only the entries of the names it matched. It
// covers the entries and names that existed when it was built; entries
// appended since are the search's to pass over (they are few: the table is
// rebuilt once they grow past an eighth of it). An entry's name never
// changes, and compact() renumbers entries and names under a new layout, so
// the stamp and the covered count say all about its validity.
//
// Lists hold tombstones too: the caller skips them by their flags.
//
// Ownership and threads: a plain value owned by its FileIndex and guarded by
// its lock.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/CacheStamp.hpp"

namespace sorvenix::core {

class EntriesByName {
 public:
  // Whether the table serves an index of this layout and entry count: built
  // for the layout, and the entries appended since are few.
  bool serves(std::int64_t layoutVersion, std::int64_t entries) const;

  // Builds the table from the name id of each entry (entry i has name
  // nameIds[i]), for names 0 ..< names. Requires: every name id < names.
  void build(std::span<const std::uint32_t> nameIds, std::int64_t names, std::int64_t layoutVersion);

  // Gives the memory back; the table then serves nothing.
  void release();

  std::int64_t coveredEntries() const { return coveredEntries_; }
  std::int64_t coveredNames() const { return first_.count() == 0 ? 0 : first_.count() - 1; }

  // The covered entries with that name, ascending. Requires: name < coveredNames().
  std::span<const std::int32_t> of(std::uint32_t name) const {
    return {entries_.data() + first_[name], static_cast<std::size_t>(first_[name + 1] - first_[name])};
  }

  // The covered entries of the given names, ascending; tombstones too. Few
  // of them are sorted (a radix sort), many go through a bit per covered
  // entry; either way the cost stays near the entries found, not those
  // covered. Requires: names ascending, each < coveredNames().
  std::vector<std::int32_t> entriesOf(std::span<const std::uint32_t> names) const;

  std::int64_t allocatedBytes() const;

 private:
  Buffer<std::uint32_t> first_;   // by name id: where its entries start in entries_; one more at the end
  Buffer<std::int32_t> entries_;  // entry ids grouped by name, ascending within a name
  CacheStamp layout_;
  std::int64_t coveredEntries_ = 0;
};

}  // namespace sorvenix::core
