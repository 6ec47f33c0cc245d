// Places: which entries of an index lie in out-of-the-way places, whose
// matches result ordering puts last.
//
// Out of the way: everything below a far folder (system folders, caches,
// temporary files), except the near folders (application folders), which
// are exempt themselves; and anywhere, hidden names, folders with one of the
// far names ("node_modules", ...) and the insides of packages
// ("Notes.app/Contents"), each with everything below it. FileIndex finds the
// roots; each entry is decided here when it is first asked about, together
// with its undecided ancestors, and its answer is kept in two bits by entry
// id: a search asks only about its matches, so a fresh process never
// classifies the whole index, and ten million answers take 2.5 MB, faulted
// in with one call, which a warm sort reads at the cost of a byte array. The
// cache starts over when the index's layoutVersion changes.
//
// Threads: a Places value is part of a FileIndex and guarded by its lock.
// makeRoom and every change of the roots need the lock held alone;
// isOutOfTheWay may run on many threads at once that only read the index:
// the answers go in as relaxed atomic words in which an entry's two bits
// are either nothing or its one answer, so a reader sees an answer or
// decides anew. The static tables are constants; kind is pure and safe on
// any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/CacheStamp.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

struct Places {
  // Kinds of a name.
  static constexpr std::uint8_t ordinaryKind = 1;
  static constexpr std::uint8_t outOfTheWayKind = 2;  // hidden, or one of farNames()
  static constexpr std::uint8_t packageKind = 3;      // its extension is one of packages()

  // Classes of an entry, two bits each in `classes`.
  static constexpr std::uint8_t undecided = 0;
  static constexpr std::uint8_t inTheWay = 1;
  static constexpr std::uint8_t outOfTheWay = 2;
  static constexpr std::uint8_t packageInTheWay = 3;  // in the way itself, its insides not: a package
  static constexpr std::int64_t entriesPerWord = 32;

  CacheStamp layout;                    // the layout the roots were found for
  std::vector<std::int32_t> farRoots;   // ids of the far folders in the index, ascending, distinct
  std::vector<std::int32_t> nearRoots;  // ids of the near folders in the index, ascending, distinct

  // The kind of a name (its raw bytes): 1 ordinary; 2 when it begins with
  // "." or equals a far name exactly; 3 when it has 4 to 255 bytes and its
  // last extension (from the last ".") is a package extension, ASCII letter
  // case ignored; otherwise 1.
  static std::uint8_t kind(std::string_view name);

  // Folder names whose subtrees are out of the way, matched exactly.
  static std::span<const std::string_view> farNames();
  // Package extensions with their dot, in lower case.
  static std::span<const std::string_view> packages();

  // The lists an index starts with. Far: the system's folders ("/usr",
  // "/etc", "/proc", ...), the temporary folders ("/tmp") and "~/.cache".
  // Near: the XDG application folders. A "~" at the start stands for the
  // home folder.
  static std::vector<std::string> defaultFarFolders();
  static std::vector<std::string> defaultNearFolders();

  // Bytes held by the cache (capacities).
  std::int64_t allocatedBytes() const;

  // Makes room for the answers of entries 0 ..< entries; those not decided
  // yet read as undecided. Requires: the lock held alone.
  void makeRoom(std::int64_t entries);
  // Whether there is room for the answers of entries 0 ..< entries.
  bool hasRoom(std::int64_t entries) const { return classes.count() * entriesPerWord >= entries; }

  // Whether the entry is out of the way, deciding it and its undecided
  // ancestors top down: entry 0 is not; a near root is not; a far root is;
  // an entry below an out-of-the-way entry or inside a package is; otherwise
  // an entry is when its own name's kind is out of the way. An entry beyond
  // the room made is decided alike, its answer not kept: ids of a layout
  // never change their parent or name. Requires: the roots found for the
  // entries' layout; id in 0 ..< entries.count().
  bool isOutOfTheWay(std::int32_t id, const EntryView& entries) const {
    const std::uint8_t known = classOf(id);
    return (known == undecided ? decideWithAncestors(id, entries) : known) == outOfTheWay;
  }

 private:
  // By entry id, 32 to a word: the answers decided so far. Written by
  // readers of the index (see Threads), hence mutable.
  mutable Buffer<std::uint64_t> classes;

  static int shiftOf(std::int32_t id) { return static_cast<int>(id % entriesPerWord) * 2; }

  std::uint8_t classOf(std::int32_t id) const {
    const std::int64_t word = id / entriesPerWord;
    if (word >= classes.count()) return undecided;
    const std::uint64_t bits = std::atomic_ref<std::uint64_t>(classes.data()[word]).load(std::memory_order_relaxed);
    return static_cast<std::uint8_t>((bits >> shiftOf(id)) & 3);
  }

  // Keeps the entry's answer where there is room.
  void keep(std::int32_t id, std::uint8_t answer) const;

  // The class of the entry and of its undecided ancestors, kept where there
  // is room; returns the entry's.
  std::uint8_t decideWithAncestors(std::int32_t id, const EntryView& entries) const;

  // The class of entry id (not 0) under a parent of class `above` (entry 0
  // counts as in the way).
  std::uint8_t decide(std::int32_t id, std::uint8_t above, const EntryView& entries) const;
};

}  // namespace sorvenix::core
