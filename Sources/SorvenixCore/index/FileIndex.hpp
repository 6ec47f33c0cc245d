// FileIndex: the in-memory index of every file and folder name below one root.
//
// No object per file: an entry is a position in three parallel arrays (name
// id, parent id, flag byte) kept in memory-mapped Buffers. Entry ids are dense
// Int32 values in the order of appending; entry 0 is the root folder, and a
// parent always has a smaller id than its children, so a subtree is one
// forward pass over the ids after its top. Each distinct name is stored once,
// NUL-terminated, in the names pool and found again through an FNV-1a
// open-addressing table. Every name has a folded form (for case-insensitive
// matching): its own bytes with ASCII A-Z lowered, or, when Unicode folding
// changes more than that, a separately stored form. Deletion is by tombstone
// (a flag bit); compact() drops tombstones, renumbers entries and names and
// adds 1 to layoutVersion, which tells every id-based cache to rebuild.
//
// Names and paths are raw bytes as the file system returned them; nothing is
// re-encoded. Only folding decodes (with U+FFFD for invalid UTF-8).
//
// Ownership: the index owns every array; the public Buffer members share
// their storage with copies taken by callers, who only read through them (the
// index file loader replaces them wholesale).
//
// Threads: `lock` guards every property, derived caches included. No
// operation of the index takes it, except buildNameOrder(); callers hold it
// for the whole call, readers as well as writers, because look-ups and
// searches write caches. Operations that change the index or a cache assert
// in debug builds that the calling thread holds the lock; read accessors
// (path, name, isDir, nameRange) may run on parallel workers while the thread
// that started them holds it. The static folding functions use no shared
// state and need no lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Platform/Apps/ApplicationFolders.hpp"
#include "SorvenixCore/apps/InstalledApps.hpp"
#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/base/Fold.hpp"
#include "SorvenixCore/store/Entries.hpp"
#include "SorvenixCore/store/FoldedFormMap.hpp"
#include "SorvenixCore/store/IndexLock.hpp"
#include "SorvenixCore/base/ParallelSort.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/index/PathLookup.hpp"
#include "SorvenixCore/order/NameOrder.hpp"
#include "SorvenixCore/order/Places.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/store/EntriesByName.hpp"
#include "SorvenixCore/store/EntriesByNameBuild.hpp"
#include "SorvenixCore/spelling/SpelledNames.hpp"

namespace sorvenix::core {

class ExclusionRules;
struct CompiledQuery;
class MatchedNames;

class FileIndex {
 public:
  using AppPlaces = core::AppPlaces;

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

  // One row of the memory report.
  struct MemoryRow {
    std::string name;
    std::int64_t bytes;
  };

  // A new index holding only entry 0, the root folder: name 0 is the root
  // path (stored unchanged), parent -1, flags dirFlag. The name table stays
  // empty until the first interning.
  explicit FileIndex(std::string root);
  FileIndex(const FileIndex&) = delete;
  FileIndex& operator=(const FileIndex&) = delete;

  // ---- stored properties ----
  // Read-only for callers except where noted. The index file loader replaces
  // the arrays of a freshly made index, before any interning or look-up; the
  // owned caches then build themselves from the loaded arrays on first use.

  // Fixed after construction.
  const std::string root;            // absolute root path; the name of entry 0
  mutable IndexLock lock;            // the index lock; guards everything below

  // Settings (read-write; places and applications take them up on their
  // next preparation). Out-of-the-way places (see preparePlaces) take effect
  // the next time layoutVersion changes.
  std::vector<std::string> farFolders = Places::defaultFarFolders();    // subtrees out of the way
  std::vector<std::string> nearFolders = Places::defaultNearFolders();  // exempt themselves
  // Folders that hold applications: the XDG application folders.
  std::vector<std::string> appLocations = platform::apps::applicationFolders();
  std::vector<std::string> appExtras;  // paths of applications that count wherever they lie
  std::string appSuffix{platform::apps::applicationSuffix};  // the name suffix of an application entry
  // Application path -> the other names it is known by (see setAppAliases).
  std::unordered_map<std::string, std::vector<std::string>> appAliases;
  std::uint64_t lastEventId = 0;     // event id up to which the index is current
  std::string historyId;             // identity of the volume's event history

  // Arrays changed only by append, intern, markDeleted, compact and load.
  Buffer<std::uint8_t> names;        // names pool: every distinct name, each followed by a 0 byte
  Buffer<std::uint32_t> nameStart;   // by name id: offset of the name in `names`
  Buffer<std::uint8_t> nameFlags;    // by name id: unicodeFlag when the name has a stored folded form
  std::vector<std::uint8_t> unicodeFolded;  // stored folded forms, back to back
  FoldedFormMap unicodeFoldedAt;     // name id -> (offset in unicodeFolded << 32) | length
  Buffer<std::uint32_t> nameId;      // by entry id: name id
  Buffer<std::int32_t> parent;       // by entry id: parent entry id, -1 for the root
  Buffer<std::uint8_t> flags;        // by entry id: flag bits
  std::int64_t deletedCount = 0;     // entries with deletedFlag
  std::int64_t layoutVersion = 0;    // +1 by each compact() that drops tombstones
  std::unordered_map<std::int32_t, double> boost;  // entry id -> recent-use score (see setBoost)
  Buffer<std::uint32_t> nameRank;    // by name id: rank in the global name order (buildNameOrder)
  std::int64_t rankedNames = 0;      // names 0 ..< rankedNames are ranked by nameRank

  // Owned caches, each stamped with the layout it was built for (CacheStamp).
  SpelledNames spelledNames;         // romanized spellings of Han names (Spellings.hpp)
  Places places;                     // out-of-the-way classification (see preparePlaces)

 private:
  // Open addressing: name id + 1, 0 = empty; never saved. A fresh zeroed
  // mapping per rebuild, so a rebuild writes only the occupied slots.
  Buffer<std::uint32_t> nameTable;
  // One byte of each occupied slot's name hash, beside nameTable: a probe
  // skips most non-matching slots without touching the names pool.
  Buffer<std::uint8_t> nameTags;
  PathLookup pathLookup;             // folder paths -> ids, and their caches (see lookupDirs)
  InstalledApps apps;                // the application cache and keys (see installedApps, keys)
  // The entries of each name (see liveEntriesOfNames). The second search
  // that could use it (plain words, or a needle) starts building it away
  // from the lock, so that a one-shot search
  // does not pay for it and no search waits for it; searches pass over
  // every entry until it is there.
  EntriesByName entriesByName;
  EntriesByNameBuild entriesByNameBuild;
  std::int64_t nameSearches = 0;  // searches that would go through entriesByName
  // liveFolderCount() of the index as it was at these counts.
  struct FolderTally {
    std::int64_t layoutVersion = -1;
    std::int64_t entries = 0;
    std::int64_t deleted = 0;
    std::int64_t folders = 0;
  };
  FolderTally folderTally_;

 public:
  // ---- counts (no lock assertion; callers hold the lock) ----

  std::int64_t count() const { return parent.count(); }          // entries, tombstones included
  std::int64_t liveCount() const { return count() - deletedCount; }
  std::int64_t nameCount() const { return nameStart.count(); }

  // Entries with dirFlag and without deletedFlag, the root included. Counted
  // when loading and otherwise on demand, and kept while no entry is
  // appended, tombstoned or renumbered. Requires: lock held.
  std::int64_t liveFolderCount();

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

  // The name id of these exact bytes, adding the name when new. `folded` is
  // the stored folded form to keep for a new name (unicodeFold's result); it
  // is ignored when the name exists. Requires: lock held; name has no 0 byte.
  std::uint32_t intern(std::string_view name, std::optional<std::string_view> folded = std::nullopt);

  // Calls body(const NameView&) once with a view of the current arrays and
  // returns its result. Requires: lock held by the calling thread.
  template <typename Body>
  decltype(auto) withNameView(Body&& body) const {
    lock.assertHeld();
    return body(makeNameView());
  }

  // ---- folding (static; no index, no shared state, no lock; Fold.hpp) ----

  static std::string fold(std::string_view text) { return core::fold(text); }
  static void fold(std::string_view bytes, std::string& into) { core::fold(bytes, into); }
  static std::optional<std::string> unicodeFold(std::string_view name) { return core::unicodeFold(name); }

  // ---- changing the index ----

  // Appends one entry per name of the batch, in batch order, under `parent`
  // (a folder entry of this index; not checked). Returns the id of the first
  // new entry, which is the old count() (also for an empty batch).
  // Requires: lock held.
  std::int32_t append(const NameBatch& batch, std::int32_t parent);
  // The same with the names' hashes taken from hashNames(batch), which a
  // producer computes before it takes the lock. Requires: lock held; hashes
  // empty (computed here) or hashNames of this very batch.
  std::int32_t append(const NameBatch& batch, std::int32_t parent, std::span<const std::uint64_t> hashes);
  // The hash of each name of the batch, in batch order, for append. No lock.
  static void hashNames(const NameBatch& batch, std::vector<std::uint64_t>& into);

  // Tombstones every descendant of the given entries, and the entries
  // themselves when includeSelf; deletedCount grows by the entries newly
  // tombstoned. Entry 0 is never tombstoned (it is skipped when given with
  // includeSelf, and debug builds assert). Requires: lock held; ids in
  // 0 ..< count().
  void markDeleted(std::span<const std::int32_t> ids, bool includeSelf);

  // Drops tombstones and entries below dropped folders, renumbers entries and
  // names densely in their old order, drops names no survivor uses, carries
  // folded forms, boost and the name order over, empties the name table and
  // adds 1 to layoutVersion. Nothing at all when deletedCount is 0. No
  // NameView or search may be in progress. Requires: lock held.
  void compact();

  // Keeps the global name order valid across a compaction (remapRanks in
  // NameOrder.hpp). Called by compact(); `survivors` is not used.
  // Requires: lock held.
  void remapNameOrder(std::span<const std::uint32_t> map, std::int64_t survivors);

  // Replaces `boost` with the given scores and keeps boostFlag in step:
  // clears the bit of every entry of the old table, then keeps only ids that
  // are live entries other than the root. Requires: lock held.
  void setBoost(const std::unordered_map<std::int32_t, double>& scores);

  // ---- path look-up (callers hold the lock; these write caches) ----

  // The live folders (and the root) that the paths name (PathLookup.hpp).
  // Requires: lock held.
  std::unordered_map<std::string, std::int32_t> lookupDirs(std::span<const std::string> paths);

  // For each path that names a live file or folder below the root (not the
  // root itself), path -> id. The parent folder resolves as in lookupDirs;
  // the last component compares exactly, except that canonically equivalent
  // UTF-8 spellings (composed, decomposed) are equal. Requires: lock held.
  std::unordered_map<std::string, std::int32_t> lookupPaths(std::span<const std::string> paths);

  // For each given folder id that has live children, its live children in
  // increasing id order; ids without live children are absent. Duplicates in
  // `folders` are harmless. Requires: lock held; ids in 0 ..< count().
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> children(std::span<const std::int32_t> folders) const;

  // The key of a folder's parent id and folded name (PathLookup.hpp).
  static std::uint64_t dirKey(std::int32_t parent, std::string_view foldedName) {
    return PathLookup::dirKey(parent, foldedName);
  }

  // ---- exclusion rules (see ExclusionRules.hpp) ----

  // The folders the rules name: ids of expandedPaths() found by lookupDirs
  // (unspecified order), then every live folder whose name equals one of the
  // rules' names byte for byte, in id order. Requires: lock held (also over
  // the file-system listing of globs).
  std::vector<std::int32_t> folders(const ExclusionRules& matching);

  // Number of live entries below the folders that folders(matching:) finds
  // (the found folders themselves are not counted unless below another).
  // Requires: lock held.
  std::int64_t countItems(const ExclusionRules& below);

  // ---- romanized spellings of Han names (Spellings.hpp; lock held) ----

  void prepareSpelledNames();  // spellNewNames(), then fileSpelledEntries()
  void spellNewNames();
  void fileSpelledEntries();
  std::unordered_map<std::uint32_t, MatchTier> spelledTiers(std::string_view term);
  void addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased);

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

  // ---- search (callers hold the lock for the call and while they use the ids) ----
  // isCancelled may be called from several threads at once; an empty one
  // never cancels. A cancelled search returns an empty result or a subset of
  // the full one, ids still ascending. Results come unsorted: ids ascending,
  // except where noted. Ids are valid until the next compaction.

  // The entries matching query text (full-width syntax allowed). A plain
  // query (words only) is answered by a scan of the names pool for its
  // longest word: every matching name is graded by the first word (tier) and,
  // when some word was typed in a case folding changes, checked for the typed
  // case (caseExact); the entries found by name come in ascending id order,
  // then those matching only through romanized spellings of Han names. Any
  // other query goes to search(const Query&). Empty or blank text gives an
  // empty result. Never throws except for lack of memory.
  // Requires: lock held.
  SearchResult search(std::string_view text, const std::function<bool()>& isCancelled = {});

  // The entries matching a parsed query, decided by the compiled query's
  // matcher: ids ascending (in installed-application order when some clause
  // asks for applications only), tiers when the query has a primary literal,
  // case flags when it has case terms. Path literals are decided on the
  // entries that the query's name conditions leave when those are at most
  // 20,000, else by one path table per literal; names holding the query's
  // longest needle, or only installed applications, are the only ones
  // decided when there is such a condition. The root is never in a result;
  // a query without clauses gives an empty one. Requires: lock held.
  SearchResult search(const Query& query, const std::function<bool()>& isCancelled = {});

  // The live entries (root excluded) whose name has a tier in `matched`, in
  // ascending id order, with tiers when `tiered` and case flags when `cased`.
  // A cancelled call returns the entries its chunks gathered so far.
  // Requires: lock held; matched covers nameCount() names and is finished.
  SearchResult entries(MatchedNames& matched, bool cased, bool tiered,
                       const std::function<bool()>& isCancelled = {}) const;
  // The same, tiered, from the entries of the matched names alone; nullopt
  // when entriesByName does not serve the index or the names hold too many
  // entries for that to pay. Requires: as for entries.
  std::optional<SearchResult> entriesOfNames(MatchedNames& matched, bool cased,
                                             const std::function<bool()>& isCancelled = {}) const;
  // The live entries (root excluded) of the names, ascending by id, each as
  // (id << 32) | the index in `names` of its name: through entriesByName, and
  // a pass over the entries appended since it was built, which tests their
  // names on the bits that nameBits() gives (called only when there are
  // such entries). nullopt when entriesByName does not serve the index or
  // the names hold more than one entry in sixteen.
  // Requires: lock held; names ascending, each < nameCount(); nameBits()
  // gives NameBits words with the bits of exactly those names set.
  std::optional<std::vector<std::uint64_t>> liveEntriesOfNames(
      std::span<const std::uint32_t> names, const std::function<const std::uint64_t*()>& nameBits) const;

  // Waits for the entries-by-name table that searches started to build, if any, and takes it up: for tests and benchmarks that need it
  // in place. Requires: lock held.
  void awaitEntriesByName();

  // Per entry (count() flags, 1 or 0), whether the literal's text occurs in
  // the entry's full path (pathBytes: folded unless the literal is
  // case-sensitive, ASCII letters in either case). When cancelled during its
  // pass over folders it returns the flags computed so far; during its pass
  // over files, without some files' flags. Entries below a folder pass the
  // folder's automaton state on, so no path is built.
  // Requires: lock held; a path literal with non-empty text and no glob.
  std::vector<std::uint8_t> pathTable(const Query::Literal& literal,
                                      const std::function<bool()>& isCancelled = {}) const;

  // The same for a path glob: whether each entry's whole full path matches
  // it ("*" any bytes, "/" included; "?" one character).
  // Requires: lock held; literal.glob has at most 63 positions
  // (CompiledQuery::maxPathGlobSize).
  std::vector<std::uint8_t> pathGlobTable(const Query::Literal& literal,
                                          const std::function<bool()>& isCancelled = {}) const;

  // Whether the one entry matches the query; false for a query without
  // clauses, an id <= 0 or >= count() and a tombstone. Decides path literals
  // on the entry's path. Requires: lock held.
  bool matches(std::int64_t id, const Query& query);

  // ---- installed applications (callers hold the lock; these write caches) ----

  // The application cache, brought up to date (InstalledApps::update);
  // valid until the next call or change of the index. Requires: lock held.
  const AppCache& installedApps();

  // The paths of the live installed applications, in the cache's order.
  // Requires: lock held.
  std::vector<std::string> installedAppPaths();

  // The application folders (appLocations found by lookupDirs, in their
  // order) and single applications (appExtras found by lookupPaths) present
  // in the index, with the suffix in lower case. Requires: lock held.
  AppPlaces appPlaces();

  // ---- out-of-the-way places (see Places.hpp) ----

  // Brings `places` up to date. When layoutVersion changed since the roots
  // were found, starts over: expands "~" in farFolders and nearFolders to the
  // home folder, finds them with lookupDirs (and near folders written with
  // ".app" also with lookupPaths); the root entry is never a far root. Then
  // makes room for the entries and names appended since; they are classified
  // when first asked about (see isOutOfTheWay). Requires: lock held.
  void preparePlaces();

  // preparePlaces(), then whether the entry is out of the way
  // (Places::isOutOfTheWay; a recent-use score does not change the answer).
  // Entry 0 never is. Requires: lock held; id in 0 ..< count().
  bool isOutOfTheWay(std::int32_t id);

  // ---- global name order (NameOrder.hpp) ----
  // Names interned after the order was built (ids >= rankedNames) are
  // unranked; result ordering merges them in by comparing names.

  static std::int32_t compareNames(const std::uint8_t* a, std::int64_t aLength, const std::uint8_t* b,
                                   std::int64_t bLength) {
    return core::compareNames(a, aLength, b, bLength);
  }
  static std::int32_t compareNames(std::string_view a, std::string_view b) { return core::compareNames(a, b); }

  // Sorts the ids in place by `before`, on several threads from 100,000 ids
  // up (see ParallelSort.hpp). Requires: before is a strict total order that
  // may be called from several threads at once.
  template <typename Before>
  static void parallelSort(std::span<std::int32_t> ids, const Before& before) {
    parallelSortIds(ids, before);
  }

  // Builds the order of every name interned so far and installs it as
  // nameRank and rankedNames. Takes the lock itself, briefly, to take a
  // snapshot and to install; the sort runs without it while scans append.
  // Returns false, changing nothing, when layoutVersion changed meanwhile
  // (a compaction renumbered the names). Requires: lock not held.
  bool buildNameOrder();
  // The same; calls whileSorting() once between the snapshot and the sort,
  // without the lock, so that tests can change the index meanwhile.
  bool buildNameOrder(const std::function<void()>& whileSorting);

  // Whether the order is stale (NameOrder.hpp). Requires: lock held, or the
  // index used by one thread only.
  bool nameOrderIsStale() const;
  std::int64_t unrankedCount() const { return nameCount() - rankedNames; }
  std::int64_t rankedCount() const { return rankedNames; }

  // ---- result ordering (FileIndexOrdering.cpp) ----
  // Within a group, matches go by tier, then exact case, then recent-use
  // boost, then folders before files, then name (the global name order,
  // names interned after it merged in by comparing names; equal names by
  // entry id). Boosted folders and files of one tier and case go together by
  // descending score. Each id falls into one bucket that fixes everything but
  // the name; buckets are output in ascending number.

  // What merge() needs to know about the buckets besides the tiers.
  struct BucketLayout {
    bool caseSplit = false;   // the result has case flags
    bool boostSplit = false;  // the boost table is in use
  };

  // Orders the result in place: entries outside out-of-the-way places first
  // (an entry with a recent-use score counts as near), each group by
  // sortTiered. Prepares the places first. Returns false, leaving the result
  // exactly as it was, when isCancelled() answered true (it is asked at most
  // twice per group, on this thread; empty = never) or when a group has
  // more than 100,000 ids with unranked names. Requires: lock held; ids
  // distinct entry ids; tiers 0 to 3.
  bool sortResults(SearchResult& result, const std::function<bool()>& isCancelled = {});

  // The bucketed sort of one group, without the out-of-the-way split: ranked
  // ids by rank (over 50,000 ids with a parallel counting sort), unranked
  // ones merged in by name. Same failures and requirements as sortResults.
  bool sortTiered(SearchResult& result, const std::function<bool()>& isCancelled = {});

  // Orders entry ids as a result without tiers or case flags, boosts
  // included, without the out-of-the-way split. False, ids unchanged, when
  // more than 100,000 of them have unranked names. Requires: lock held.
  bool sortByName(std::vector<std::int32_t>& ids);

  // Every live entry but the root, folders by name, then files by name (the
  // boost table is set aside meanwhile and put back). Nothing when more than
  // 100,000 of them have unranked names. Requires: lock held.
  std::optional<std::vector<std::int32_t>> allEntriesSorted();

  // ---- the index file (FileIndexFile.cpp; layout in FileIndexFile.md) ----

  // Writes the index to the file at `path`: a new private file beside it
  // (missing folders on the way are created), held while it is written,
  // flushed to disk, then renamed over it; temporary files that killed saves
  // left beside it, held by nobody, are removed first. The same index always
  // gives the same bytes. Throws
  // std::system_error (std::filesystem::filesystem_error for the folders);
  // on failure the old file is unchanged and the temporary file removed.
  // Requires: lock held.
  void save(const std::string& path) const;

  // A new index read from the file at `path`, or nullptr when the file cannot
  // be read, is not an index file, or fails a consistency test (it is outside
  // input: nothing is trusted). A damaged name-order tail only drops the name
  // order. The boost bits are cleared and deletedCount is recounted; caches
  // start empty. Never throws.
  static std::unique_ptr<FileIndex> load(const std::string& path);

  // ---- application matching and promotion (callers hold the lock) ----

  // The last step of a search: moves the installed applications that match
  // the plain query text to the front of the sorted result (promoteApps;
  // result is rewritten), then returns its ids with the `chosen` paths (those
  // chosen before for this query, best first) moved to the very front, the
  // first of them first. `running` holds the paths (as path() spells them) of
  // the running applications. Chosen paths that are not in the index or not
  // in the result are ignored; with nothing to promote and nothing chosen
  // the result's ids come back unchanged. Requires: lock held.
  std::vector<std::int32_t> listed(SearchResult& result, std::string_view query,
                                   const std::unordered_set<std::string>& running,
                                   std::span<const std::string> chosen);

  // Moves the installed applications whose keys match the query to the front
  // of result, ordered by match, running first, higher boost, earlier in the
  // result, shorter file name, then path; a matching application the search
  // did not find is inserted, with tier infix and case flag false. Only a
  // plain query (one literal per clause, not negated, kind all or apps, no
  // case, path, extension or wildcard) is considered; a term ending in the
  // application suffix loses it. Near misses count only when nothing
  // matched, the query is one term and the result has no exact or prefix
  // tier. Returns how many applications were moved (0: result unchanged).
  // Requires: lock held; result has a tier for every id or none, and a case
  // flag for every id or none.
  std::size_t promoteApps(SearchResult& result, std::string_view query,
                          const std::unordered_set<std::string>& running);

  // Moves the entry of path (looked up with lookupPaths) to index 0 of the
  // ids `toFrontOf`: its first occurrence when they hold it, else it is
  // inserted there only when `always`. Returns whether the ids changed; false
  // for a path that is not an entry. Requires: lock held.
  bool bring(const std::string& path, std::vector<std::int32_t>& toFrontOf, bool always);

  // Replaces appAliases; when the table differs from the old one, also
  // forgets the cached application keys. Requires: lock held.
  void setAppAliases(std::unordered_map<std::string, std::vector<std::string>> aliases);

  // The keys of the application entry `ofApp` (InstalledApps::keys), built
  // from its path, its name (NFC, without the application suffix when it
  // ends in it) and its aliases. Requires: lock held; ofApp an entry.
  const AppKeys& keys(std::int32_t ofApp);

  // ---- memory ----

  // Twelve rows in a fixed order: names, nameStart, nameTable, nameId,
  // parent, flags, nameRank, unicodeFolded, dirKeys, boost, places,
  // spelledNames. Buffers count their elements in use, vectors and maps their
  // capacity (maps: buckets). Requires: lock held.
  std::vector<MemoryRow> allocatedBytes() const;

  // Asks the allocator to return free heap pages (malloc_trim(0)).
  void trimCapacity();
  static void releaseFreeMemory();

 private:
  // The query search on the entries that meet the query's name conditions
  // (and the name conditions its path globs imply), each decided on its
  // path; nullopt when there are no such conditions, when they leave more
  // than 20,000 entries or when the search was cancelled.
  std::optional<SearchResult> searchNarrowedByName(const Query& query, const CompiledQuery& compiled,
                                                   const std::function<bool()>& isCancelled);
  // The names (ids ascending, the root's left out) that hold the folded
  // needle, found by a scan of the names pool, and every name with a stored
  // folded form, which that scan cannot judge. A cancelled scan leaves some
  // out. Requires: lock held; needle not empty, without a 0 byte.
  std::vector<std::uint32_t> namesHolding(std::string_view needle, const std::function<bool()>& isCancelled) const;
  NameView makeNameView() const;
  EntryView makeEntryView() const;
  // Takes up the entries-by-name table when its build has finished (or,
  // waitForIt, once it has). Requires: lock held.
  void takeEntriesByName(bool waitForIt);
  // Counts a search that could go through entriesByName; from the second
  // on, starts building the table when it does not serve. Requires: lock held.
  void countNameSearch();
  // Result ordering's parts (FileIndexOrdering.cpp).
  struct MergedResult {
    std::vector<std::int32_t> ids;
    std::vector<std::uint8_t> tiers;
    std::vector<bool> caseExact;
  };
  MergedResult merge(const std::vector<std::vector<std::int32_t>>& ranked,
                     std::vector<std::vector<std::int32_t>>& unranked, bool tiered, BucketLayout layout) const;
  bool comesBefore(std::int32_t x, std::int32_t y) const;
  void rebuildNameTable(std::int64_t minimum);
  std::uint32_t intern(std::string_view name, std::uint64_t hash, std::optional<std::string_view> folded);
};

// 64-bit FNV-1a of the bytes.
inline std::uint64_t nameTableHash(std::string_view bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

}  // namespace sorvenix::core
