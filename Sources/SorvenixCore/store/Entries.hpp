// The shapes in which entries reach and leave the index: the flag bits of an
// entry, a folder listing waiting to be appended (NameBatch), and a read-only
// view of the name arrays for loops over every name or entry (NameView).
//
// An entry is a position in parallel arrays (name id, parent id, flag byte);
// each distinct name is stored once, NUL-terminated, in the names pool, with
// a stored folded form when folding changes more than A-Z (Fold.hpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/store/FoldedFormMap.hpp"

namespace sorvenix::core {

// Flag bits of an entry; the other four bits are always 0.
inline constexpr std::uint8_t dirFlag = 1;      // a folder
inline constexpr std::uint8_t deletedFlag = 2;  // tombstone (its subtree is tombstoned with it)
inline constexpr std::uint8_t unicodeFlag = 4;  // the name has a stored folded form
inline constexpr std::uint8_t boostFlag = 8;    // the entry has a score in the boost table

// One folder listing waiting to be appended (FileIndex::append). A producer
// reuses one batch for successive listings (reset keeps the capacity). Names
// contain no 0 byte of their own.
struct NameBatch {
  // A name's stored folded form, by its position in the batch.
  struct Folded {
    std::int64_t position;
    std::string bytes;
  };

  std::vector<std::uint8_t> names;    // each name's raw bytes followed by one 0 byte
  std::vector<std::uint8_t> isDir;    // one per name, 1 for a folder
  std::vector<std::uint8_t> isMount;  // one per name, 1 for a mount point (the scanner's business)
  std::vector<Folded> unicodeFolded;  // in the order the names were added

  // Appends one name; its folded form (unicodeFold) first, when it has one.
  // A producer filling the fields directly keeps this layout.
  void add(std::string_view name, bool isDir, bool isMount);

  // Empties the batch, keeping capacity.
  void reset();

  std::int64_t count() const { return static_cast<std::int64_t>(isDir.size()); }

  // Calls body(position, name bytes without the NUL) for each name in order.
  template <typename Body>
  void forEach(Body&& body) const {
    const char* p = reinterpret_cast<const char*>(names.data());
    const char* end = p + names.size();
    std::int64_t position = 0;
    while (p < end) {
      std::string_view name(p, strnlen(p, static_cast<std::size_t>(end - p)));  // up to the NUL
      body(position++, name);
      p += name.size() + 1;
    }
  }
};

// A read-only view of the name arrays for loops over every name or entry.
// Holds no ownership: valid only inside the body given to
// FileIndex::withNameView, while nobody appends to or compacts the index.
// Many threads may read through one view at once.
struct NameView {
  const std::uint8_t* base = nullptr;       // first byte of `names`
  std::int64_t end = 0;                     // length of `names`
  std::span<const std::uint32_t> starts;    // nameStart, by name id
  std::span<const std::uint8_t> nameFlags;  // by name id
  std::span<const std::uint32_t> ids;       // nameId, by entry id
  std::span<const std::uint8_t> flags;      // by entry id
  const std::uint8_t* folded = nullptr;     // first byte of `unicodeFolded`
  const FoldedFormMap* foldedAt = nullptr;  // unicodeFoldedAt

  std::int64_t nameCount() const { return static_cast<std::int64_t>(starts.size()); }
  // Raw bytes of name i (without its NUL).
  std::string_view name(std::uint32_t i) const {
    const std::int64_t s = starts[i];
    const std::int64_t e = i + 1 < starts.size() ? static_cast<std::int64_t>(starts[i + 1]) : end;
    return {reinterpret_cast<const char*>(base) + s, static_cast<std::size_t>(e - s - 1)};
  }
  // The folded form of name i: the stored form when it has one, otherwise
  // its raw bytes, which the reader compares after lowering A-Z.
  std::string_view foldedName(std::uint32_t i) const;
};

// What the index's derived caches read of it for one call: the name arrays,
// the parents, and the layout the ids belong to. Valid as a NameView is.
struct EntryView {
  NameView names;                         // names and entries (ids, flags)
  std::span<const std::int32_t> parents;  // by entry id, -1 for the root
  std::int64_t layoutVersion = 0;         // FileIndex::layoutVersion
  std::int64_t tombstones = 0;            // FileIndex::deletedCount

  std::int64_t count() const { return static_cast<std::int64_t>(parents.size()); }
};

}  // namespace sorvenix::core
