// FileIndexRecord: what a FileIndex stores (FileIndex.hpp describes the
// model), with the reads that need nothing but the stored arrays: names,
// paths and the bytes that matching compares.
//
// FileIndex derives from it and adds every operation that changes the index
// or keeps a cache of its own; nothing else makes a record.
//
// Ownership: the record owns every array; the public Buffer members share
// their storage with copies taken by callers, who only read through them (the
// index file loader replaces them wholesale).
//
// Threads: `lock` guards every field: held alone to change one, shared or
// alone to read (FileIndex.hpp). The reads below run on parallel workers
// while the thread that started them holds the lock; withNameView and
// withEntryView assert that the calling thread holds it, in either mode.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Apps/ApplicationFolders.hpp"
#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/base/Fold.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/order/Places.hpp"
#include "SorvenixCore/spelling/SpelledNames.hpp"
#include "SorvenixCore/store/Entries.hpp"
#include "SorvenixCore/store/FoldedFormMap.hpp"
#include "SorvenixCore/store/IndexLock.hpp"

namespace sorvenix::core {

class FileIndexRecord {
 public:
  // Flag bits of `flags` (Entries.hpp).
  static constexpr std::uint8_t dirFlag = core::dirFlag;
  static constexpr std::uint8_t deletedFlag = core::deletedFlag;
  static constexpr std::uint8_t unicodeFlag = core::unicodeFlag;
  static constexpr std::uint8_t boostFlag = core::boostFlag;

  // Half-open range of byte positions in `names`.
  struct ByteRange {
    std::int64_t lowerBound;
    std::int64_t upperBound;
    std::int64_t count() const { return upperBound - lowerBound; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
  };

  FileIndexRecord(const FileIndexRecord&) = delete;
  FileIndexRecord& operator=(const FileIndexRecord&) = delete;

  // ---- stored properties ----
  // Read-only for callers except where noted. The index file loader replaces
  // the arrays of a freshly made index, before any interning or look-up; the
  // owned caches then build themselves from the loaded arrays on first use.

  // Fixed after construction.
  const std::string root;  // absolute root path; the name of entry 0
  mutable IndexLock lock;  // the index lock (reader-writer); guards everything below

  // Settings (read-write; places and applications take them up on their
  // next preparation). Out-of-the-way places (see preparePlaces) take effect
  // the next time layoutVersion changes.
  std::vector<std::string> farFolders = Places::defaultFarFolders();    // subtrees out of the way
  std::vector<std::string> nearFolders = Places::defaultNearFolders();  // exempt themselves
  // Folders that hold applications: the XDG application folders.
  std::vector<std::string> appLocations = platform::apps::applicationFolders();
  std::vector<std::string> appExtras;                        // paths of applications that count wherever they lie
  std::string appSuffix{platform::apps::applicationSuffix};  // the name suffix of an application entry
  // Application path -> the other names it is known by (see setAppAliases).
  std::unordered_map<std::string, std::vector<std::string>> appAliases;
  std::uint64_t lastEventId = 0;  // event id up to which the index is current
  std::string historyId;          // identity of the volume's event history

  // Arrays changed only by append, intern, markDeleted, compact and load.
  Buffer<std::uint8_t> names;                      // names pool: every distinct name, each followed by a 0 byte
  Buffer<std::uint32_t> nameStart;                 // by name id: offset of the name in `names`
  Buffer<std::uint8_t> nameFlags;                  // by name id: unicodeFlag when the name has a stored folded form
  std::vector<std::uint8_t> unicodeFolded;         // stored folded forms, back to back
  FoldedFormMap unicodeFoldedAt;                   // name id -> (offset in unicodeFolded << 32) | length
  Buffer<std::uint32_t> nameId;                    // by entry id: name id
  Buffer<std::int32_t> parent;                     // by entry id: parent entry id, -1 for the root
  Buffer<std::uint8_t> flags;                      // by entry id: flag bits
  std::int64_t deletedCount = 0;                   // entries with deletedFlag
  std::int64_t layoutVersion = 0;                  // +1 by each compact() that drops tombstones
  std::unordered_map<std::int32_t, double> boost;  // entry id -> recent-use score (see setBoost)
  Buffer<std::uint32_t> nameRank;                  // by name id: rank in the global name order (buildNameOrder)
  std::int64_t rankedNames = 0;                    // names 0 ..< rankedNames are ranked by nameRank

  // Owned caches, each stamped with the layout it was built for (CacheStamp).
  SpelledNames spelledNames;  // romanized spellings of Han names (Spellings.hpp)
  Places places;              // out-of-the-way classification (see preparePlaces)

  // ---- counts (no lock assertion; callers hold the lock) ----

  std::int64_t count() const { return parent.count(); }  // entries, tombstones included
  std::int64_t liveCount() const { return count() - deletedCount; }
  std::int64_t nameCount() const { return nameStart.count(); }
  // Names interned after the global name order was built (ids >=
  // rankedNames) are unranked; result ordering merges them in by name.
  std::int64_t unrankedCount() const { return nameCount() - rankedNames; }
  std::int64_t rankedCount() const { return rankedNames; }

  // What the saved form of the index depends on, in a few numbers. Between
  // compactions entries, tombstones and names are only ever added, and the
  // name order is only replaced by one of another length, so equal shapes
  // of one index mean equal saved bytes (boosts are not saved).
  struct Shape {
    std::int64_t entries = 0;
    std::int64_t tombstones = 0;
    std::int64_t names = 0;
    std::int64_t rankedNames = 0;
    std::int64_t layoutVersion = 0;
    std::uint64_t lastEventId = 0;
    std::string historyId;
    bool operator==(const Shape&) const = default;
  };
  Shape shape() const {
    return Shape{count(), deletedCount, nameCount(), rankedNames, layoutVersion, lastEventId, historyId};
  }

  // ---- entries and names ----
  // Ids must be entries of the index (0 ..< count()); debug builds assert it.

  // The absolute path of the entry: the root path, "/", and the names from
  // below the root down to the entry, joined by "/" (no doubled "/" for the
  // root "/"). Raw bytes, nothing re-encoded. Ids <= 0 give the root path.
  std::string path(std::int32_t id) const;

  // The entry's name, raw bytes (a copy; see nameBytes).
  std::string name(std::int64_t id) const;
  // The entry's name bytes in the pool; valid until the next compaction.
  std::string_view nameBytes(std::int64_t id) const;
  // Raw bytes of name id i (without its NUL); valid until the next compaction.
  std::string_view internedName(std::uint32_t i) const;
  // The folded form of name id i: its stored form when it has one, else its
  // raw bytes, to be compared after lowering A-Z.
  std::string_view internedFoldedName(std::uint32_t i) const;

  // The folder bit; also true for a tombstoned folder.
  bool isDir(std::int64_t id) const;

  // The byte positions of the entry's name in `names`, the NUL excluded.
  ByteRange nameRange(std::int64_t id) const;

  // Calls body(const NameView&) once with a view of the current arrays and
  // returns its result. Requires: lock held by the calling thread, shared or
  // alone.
  template <typename Body>
  decltype(auto) withNameView(Body&& body) const {
    lock.assertReadable();
    return body(makeNameView());
  }
  // The same with an EntryView (the names with the parents).
  template <typename Body>
  decltype(auto) withEntryView(Body&& body) const {
    lock.assertReadable();
    return body(makeEntryView());
  }

  // ---- folding (static; no index, no shared state, no lock; Fold.hpp) ----

  static std::string fold(std::string_view text) { return core::fold(text); }
  static void fold(std::string_view bytes, std::string& into) { core::fold(bytes, into); }
  static std::optional<std::string> unicodeFold(std::string_view name) { return core::unicodeFold(name); }

  // ---- name and path bytes for matching (callers hold the lock) ----

  // The entry's name as folded bytes: its stored folded form, else its raw
  // bytes with A-Z lowered.
  std::string foldedName(std::int64_t id) const;
  // The entry's name as raw bytes; for an entry with unicodeFlag, decoded
  // (U+FFFD for invalid UTF-8), composed (NFC) and encoded again.
  std::string rawName(std::int64_t id) const;
  // The entry's full path: the root path (nothing for the root "/"), then
  // "/" and each name from below the root down to the entry; with `folded`
  // the root folded and each name's foldedName, else the root as is and each
  // rawName. "/" for entry 0 of the root "/". Without `folded` and without
  // names with unicodeFlag it equals path(id).
  std::string pathBytes(std::int64_t id, bool folded) const;
  // The same, appended to `into`, for loops that reuse one buffer.
  void appendFoldedName(std::int64_t id, std::string& into) const;
  void appendRawName(std::int64_t id, std::string& into) const;
  void appendPathBytes(std::int64_t id, bool folded, std::string& into) const;

  // The first position p with from <= p < to and p + needle.size() <= total
  // at which the needle occurs in the names pool at `pool`, pool bytes
  // compared after mapping A-Z to a-z; nothing when there is none. Callers
  // pass folded needles. Pure; any thread. See findInPool (PoolScan.hpp).
  static std::optional<std::int64_t> find(std::span<const std::uint8_t> needle, const std::uint8_t* pool,
                                          std::int64_t from, std::int64_t to, std::int64_t total) {
    return findInPool(needle, pool, from, to, total);
  }

 protected:
  // A record holding only entry 0, the root folder: name 0 is the root path
  // (stored unchanged), parent -1, flags dirFlag.
  explicit FileIndexRecord(std::string root);
  ~FileIndexRecord() = default;

  NameView makeNameView() const;
  EntryView makeEntryView() const;
};

}  // namespace sorvenix::core
