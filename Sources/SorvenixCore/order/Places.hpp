// Places: which entries of an index lie in out-of-the-way places, whose
// matches result ordering puts last.
//
// Out of the way: everything below a far folder (system folders, caches),
// except the near folders (application folders), which are exempt themselves;
// and anywhere, hidden names, folders with one of the far names
// ("node_modules", ...) and the insides of packages ("Notes.app/Contents"),
// each with everything below it. FileIndex decides this per entry when it is
// first asked, together with the entry's unclassified ancestors, and caches
// the answers here, per entry and per name: a search asks only about its
// matches, so a fresh process never classifies the whole index. The cache
// starts over when the index's layoutVersion changes.
//
// Threads: a Places value is part of a FileIndex and guarded by its lock. The
// static tables are constants; kind(of:) is pure and safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/CacheStamp.hpp"

namespace sorvenix::core {

struct Places {
  // Kinds of a name; 0 in `nameKind` means not classified yet.
  static constexpr std::uint8_t ordinaryKind = 1;
  static constexpr std::uint8_t outOfTheWayKind = 2;  // hidden, or one of farNames()
  static constexpr std::uint8_t packageKind = 3;      // its extension is one of packages()

  // Classes of an entry; 0 in `place` means not classified yet.
  static constexpr std::uint8_t inTheWay = 1;
  static constexpr std::uint8_t outOfTheWay = 2;

  CacheStamp layout;                   // the layout the roots were found for
  Buffer<std::uint8_t> place;          // by entry id: its class, 0 = not yet (pages are touched on use)
  Buffer<std::uint8_t> nameKind;       // by name id: the name's kind, 0 = not yet
  std::vector<std::int32_t> climb;     // scratch: unclassified ancestors of the entry asked about
  std::vector<std::int32_t> farRoots;  // ids of the far folders in the index, ascending, distinct
  std::vector<std::int32_t> nearRoots; // ids of the near folders in the index, ascending, distinct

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

  // Bytes held by the cache (capacities).
  std::int64_t allocatedBytes() const;
};

}  // namespace sorvenix::core
