// PathLookup: folder paths to entry ids, and the caches that make it fast.
//
// A folder's key hashes its parent id and folded name (dirKey), so a path
// resolves by walking its components from the root with one binary search
// each in a DirKeyTable. Hash collisions and folded namesakes are never
// guessed at: the walk compares the real parent and name at every step and
// hands what it cannot decide to an exact scan over the entries. Answers are
// cached by path as passed in. The first few small look-ups pass over the
// entries once instead of keying every folder (a one-shot search looks up a
// few folders, nothing more).
//
// Ownership: a FileIndex owns one and passes its arrays in (an EntryView)
// on each call; nothing is kept of them but ids and keys, stamped with the layout
// they were built for, so a compaction makes both caches start over.
//
// Threads: none of its own; guarded by the index lock. lookupDirs and
// keepKeysCurrent write the caches and need it held alone; the const calls
// read them, under the lock held shared by any number of readers, and count
// their passes over the entries in an atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/store/CacheStamp.hpp"
#include "SorvenixCore/store/DirKeyTable.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

class PathLookup {
 public:
  // For each path (absolute, below or equal to the root; no "." or ".."
  // meaning, no link following) that names a live folder of the index or
  // the root, path (exactly as passed) -> the folder's id; other paths are
  // absent. Components match by folded name.
  // `root` is the index's root path, the name of entry 0.
  std::unordered_map<std::string, std::int32_t> lookupDirs(const EntryView& entries, std::string_view root,
                                                           std::span<const std::string> paths);
  // The same answers, with no cache written: from the path cache, the key
  // table when it has keyed every entry, else one pass over the entries
  // (counted: such passes, like lookupDirs's, make the key table wanted).
  std::unordered_map<std::string, std::int32_t> findDirs(const EntryView& entries, std::string_view root,
                                                         std::span<const std::string> paths) const;

  // Keys the folders appended since the key table was last brought up to
  // date, when there is a table of this layout; makes the table when there
  // is none and look-ups have passed over the entries a few times already
  // (wantsKeys).
  void keepKeysCurrent(const EntryView& entries);
  // Whether there is a key table of this layout that has not keyed every
  // entry (false without one).
  bool keysAreBehind(const EntryView& entries) const;
  // Whether there is no key table of this layout and look-ups have passed
  // over the entries often enough that one would pay.
  bool wantsKeys(const EntryView& entries) const;

  // The key of a folder with the given parent id and folded-name bytes
  // (A-Z lowered on the fly): the FNV-1a of the name seeded from the parent.
  static std::uint64_t dirKey(std::int32_t parent, std::string_view foldedName);

  // Bytes of the key table (the memory report's "dirKeys" row).
  std::int64_t keyTableBytes() const;

 private:
  enum class WalkOutcome { found, missing, ambiguous };
  struct KeyWalk {
    WalkOutcome outcome;
    std::int32_t id;  // for found
  };
  using Walks = std::span<const std::span<const std::string_view>>;

  // Keys the folders appended since the last call (all of them after a
  // compaction).
  void updateDirKeys(const EntryView& entries);
  // Walks many component lists at once (their memory reads overlap);
  // outcomes[k] is the outcome for lists[k].
  void walkDirKeys(const EntryView& entries, Walks lists, std::span<KeyWalk> outcomes) const;
  // Whether a look-up with this many walks passes over the entries instead
  // of keying every folder: only small ones while the key table is not
  // built, and only the first few (counted here).
  bool useEntryPass(std::size_t walks, std::int64_t layoutVersion);
  // The same outcomes (found or missing) from one pass over the entries,
  // without the key table.
  static void walkEntries(const EntryView& entries, Walks lists, std::span<KeyWalk> outcomes);
  // The folder id the path cache holds for path, when it still names it.
  std::optional<std::int32_t> cachedDir(const EntryView& entries, const std::string& path,
                                        std::span<const std::string_view> pieces) const;
  // One look-up's paths, folded, and its answers so far (PathLookup.cpp).
  class FoldedComponents;
  struct Requests;
  struct Lookup;
  // Answers the root and, with useCache, the paths the path cache holds;
  // leaves the others to walk.
  void answerCached(const EntryView& entries, Lookup& lookup, bool useCache) const;
  // Walks the paths left all at once, by the key table (byKeys: it must
  // have keyed every entry) or by a pass over the entries, and decides the
  // ambiguous ones by one exact scan. Returns whether it scanned.
  bool answerWalked(const EntryView& entries, Lookup& lookup, bool byKeys) const;

  std::unordered_map<std::string, std::int32_t> dirCache_;  // folder path as passed in -> entry id
  CacheStamp dirCacheLayout_;
  DirKeyTable dirKeys_;
  CacheStamp dirKeysLayout_;
  std::int64_t dirKeysCovered_ = 0;  // entries 0 ..< dirKeysCovered_ are keyed
  std::int64_t entryPasses_ = 0;     // look-ups answered by walkEntries
  mutable std::atomic<std::int64_t> readerPasses_{0};  // the same by findDirs
};

}  // namespace sorvenix::core
