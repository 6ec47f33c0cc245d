// NameTable: finds an interned name's id from the name's hash, for FileIndex.
//
// Open addressing with linear probing. A slot is eight bytes: the name id + 1
// in its low half (0 = empty) and 32 bits of the name's hash in its high half.
// The slot's position comes from those same 32 bits, so the table grows
// without reading a name or hashing one again, and a probe compares the
// stored bits before it asks its caller to compare the names themselves.
// The table holds ids and bits only; the names stay with their owner. Never
// saved.
//
// Threads: no lock of its own; it is part of a FileIndex and guarded by the
// index lock. Concurrent reads are safe.
#pragma once

#include <cstdint>

#include "SorvenixCore/base/Buffer.hpp"

namespace sorvenix::core {

class NameTable {
 public:
  // The fewest slots of a table that holds anything.
  static constexpr std::int64_t minimumSlots = 1024;

  // The 32 bits of a 64-bit name hash that a slot keeps and is placed by.
  static std::uint32_t bitsOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 29)); }

  // Where a name is, or where it would go.
  struct Probe {
    std::int64_t id;     // the name's id, or -1 when it is absent
    std::uint64_t slot;  // its slot, or the empty slot that ends its probe
  };

  std::int64_t slotCount() const { return slots_.count(); }
  std::int64_t bytes() const { return 8 * slots_.count(); }

  // True when `names` names would fill the table past two thirds (always,
  // for a table without slots).
  bool needsRoom(std::int64_t names) const { return 2 * slots_.count() < 3 * names; }

  // Moves every stored name into a new table of at least twice `names`
  // slots, from the stored bits alone.
  void grow(std::int64_t names);

  // A new table of at least twice `names` slots holding the ids in
  // first ..< end, each placed by hashOf(id); what the table held is dropped.
  template <typename HashOf>
  void rebuild(std::int64_t names, std::uint32_t first, std::uint32_t end, HashOf&& hashOf) {
    slots_ = Buffer<std::uint64_t>::zeroed(slotsFor(names));
    for (std::uint32_t id = first; id < end; ++id) place(slotValue(bitsOf(hashOf(id)), id));
  }

  // Drops every slot and the memory behind them.
  void clear() { slots_ = Buffer<std::uint64_t>::zeroed(0); }

  // The name of this hash for which sameName(id) holds. Requires: slotCount() > 0.
  template <typename SameName>
  Probe find(std::uint64_t hash, SameName&& sameName) const {
    const std::uint64_t* s = slots_.data();
    const std::uint64_t mask = static_cast<std::uint64_t>(slots_.count()) - 1;
    const std::uint32_t bits = bitsOf(hash);
    std::uint64_t slot = bits & mask;
    while (const std::uint64_t v = s[slot]) {
      if (static_cast<std::uint32_t>(v >> 32) == bits) {
        const auto id = static_cast<std::uint32_t>(v) - 1;
        if (sameName(id)) return {id, slot};
      }
      slot = (slot + 1) & mask;
    }
    return {-1, slot};
  }

  // Stores the name at the empty slot that find() gave for its hash.
  void insert(const Probe& at, std::uint64_t hash, std::uint32_t id) {
    slots_.data()[at.slot] = slotValue(bitsOf(hash), id);
  }

  // Brings the hash's first slot towards the cache, for a find() soon after.
  void prefetch(std::uint64_t hash) const {
    if (slots_.count() > 0) __builtin_prefetch(slots_.data() + (bitsOf(hash) & (slots_.count() - 1)));
  }

  // The id in the hash's first slot when its bits match, else -1: the likely
  // answer of find(), whose name the caller may bring towards the cache.
  std::int64_t firstCandidate(std::uint64_t hash) const {
    if (slots_.count() == 0) return -1;
    const std::uint32_t bits = bitsOf(hash);
    const std::uint64_t v = slots_.data()[bits & (slots_.count() - 1)];
    return v != 0 && static_cast<std::uint32_t>(v >> 32) == bits
               ? static_cast<std::int64_t>(static_cast<std::uint32_t>(v)) - 1
               : -1;
  }

 private:
  static std::int64_t slotsFor(std::int64_t names);
  static std::uint64_t slotValue(std::uint32_t bits, std::uint32_t id) {
    return (static_cast<std::uint64_t>(bits) << 32) | (static_cast<std::uint64_t>(id) + 1);
  }
  // Stores a slot's value at the first empty slot of its probe.
  void place(std::uint64_t value);

  Buffer<std::uint64_t> slots_;
};

}  // namespace sorvenix::core
