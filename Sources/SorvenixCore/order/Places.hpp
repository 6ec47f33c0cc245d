// Places: which entries of an index lie in out-of-the-way places, whose
// matches result ordering puts last.
//
// Out of the way: everything below a far folder (system folders, caches),
// except the near folders (application folders), which are exempt themselves;
// and anywhere, hidden names, folders with one of the far names
// ("node_modules", ...) and the insides of packages ("Notes.app/Contents"),
// each with everything below it. FileIndex finds the roots; each entry is
// decided here when it is asked about, from its parent, whose answer is
// cached with those of the other ancestors decided on the way: a search asks
// only about its matches, so a fresh process never classifies the whole
// index, and it touches no array as large as the index either (fresh pages
// cost a fault each). The cache starts over when the index's layoutVersion
// changes.
//
// Threads: a Places value is part of a FileIndex and guarded by its lock. The
// static tables are constants; kind(of:) is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/store/CacheStamp.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

struct Places {
  // Kinds of a name; 0 in `nameKind` means not classified yet.
  static constexpr std::uint8_t ordinaryKind = 1;
  static constexpr std::uint8_t outOfTheWayKind = 2;  // hidden, or one of farNames()
  static constexpr std::uint8_t packageKind = 3;      // its extension is one of packages()

  // Classes of an entry; 0 in `place` means not classified yet.
  static constexpr std::uint8_t inTheWay = 1;
  static constexpr std::uint8_t outOfTheWay = 2;

  // A folder's cached answer: its class, with this bit when its own name is
  // a package's.
  static constexpr std::uint8_t packageBit = 4;

  CacheStamp layout;                                       // the layout the roots were found for
  std::unordered_map<std::int32_t, std::uint8_t> folders;  // by id: the ancestors decided so far
  std::vector<std::int32_t> climb;                         // scratch: undecided ancestors of the entry asked about
  std::vector<std::int32_t> farRoots;                      // ids of the far folders in the index, ascending, distinct
  std::vector<std::int32_t> nearRoots;                     // ids of the near folders in the index, ascending, distinct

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
  // "/etc", "/proc", ...) and "~/.cache". Near: the XDG application folders.
  // A "~" at the start stands for the home folder.
  static std::vector<std::string> defaultFarFolders();
  static std::vector<std::string> defaultNearFolders();

  // Bytes held by the cache (an estimate of the map's nodes and buckets).
  std::int64_t allocatedBytes() const;

  // Whether the entry is out of the way, classifying its undecided
  // ancestors top down: entry 0 is not; a near root is not; a far root is;
  // an entry below an out-of-the-way entry or inside a package is; otherwise
  // an entry is when its own name's kind is out of the way. Entries appended
  // later are answered alike: ids of a layout never change their parent or
  // name. Requires: the roots found for the entries' layout.
  bool isOutOfTheWay(std::int32_t id, const EntryView& entries);

 private:
  // The class of entry id (not 0) with packageBit, from its parent's
  // cached answer. Requires: the parent is entry 0 or cached.
  std::uint8_t decide(std::int32_t id, const EntryView& entries) const;
};

}  // namespace sorvenix::core
