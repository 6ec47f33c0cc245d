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
// Where things are: the stored arrays, the settings and the reads of names
// and paths are the record's (FileIndexRecord.hpp); this class adds what
// changes the index, looks paths up, searches and keeps caches. Operations
// over an index that need nothing private are free functions beside their
// concern: result ordering (FileIndexOrdering.hpp), application promotion
// and the listing (search/AppPromotion.hpp), the folders of exclusion rules
// (scan/FileIndexFolders.hpp), and the one ranked search of the front ends
// (search/RankedSearch.hpp).
//
// Ownership: the index owns every array and cache.
//
// Threads: `lock` (a reader-writer lock, IndexLock.hpp) guards every
// property, derived caches included. No operation of the index takes it,
// except buildNameOrder(); callers hold it for the whole call. Operations
// that change the index or a cache (every non-const one) need it held alone;
// const operations only read and run under it held shared, beside each
// other, or alone. Searches read caches that are built lazily, so a search
// first brings them up to date with the lock held alone (prepareSearch) and
// then reads under it held shared (search/SearchHold.hpp does both); the
// non-const search operations are for callers that hold it alone and do the
// preparing themselves. What a reader still writes is safe among readers:
// the out-of-the-way answers (relaxed atomic words, Places.hpp), the count
// of name searches (an atomic) and the start of an entries-by-name build
// (self-locking). Debug builds assert the mode: assertHeld where a call may
// write, assertReadable where it only reads. Read accessors (path, name,
// isDir, nameRange) may run on parallel workers while the thread that
// started them holds the lock. The static folding functions use no shared
// state and need no lock. An entry id read under the lock means the same
// entry after it is released only while an IdHold taken under that hold
// lasts: a compaction renumbers every entry, and only a hold puts it off.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "SorvenixCore/apps/InstalledApps.hpp"
#include "SorvenixCore/base/ParallelSort.hpp"
#include "SorvenixCore/index/FileIndexRecord.hpp"
#include "SorvenixCore/index/PathLookup.hpp"
#include "SorvenixCore/order/NameOrder.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/store/EntriesByName.hpp"
#include "SorvenixCore/store/EntriesByNameBuild.hpp"
#include "SorvenixCore/store/NameTable.hpp"

namespace sorvenix::core {

struct CompiledQuery;
class MatchedNames;

class FileIndex : public FileIndexRecord {
 public:
  using AppPlaces = core::AppPlaces;

  // One row of the memory report.
  struct MemoryRow {
    std::string name;
    std::int64_t bytes;
  };

  // A new index holding only entry 0, the root folder: name 0 is the root
  // path (stored unchanged), parent -1, flags dirFlag. The name table stays
  // empty until the first interning.
  explicit FileIndex(std::string root) : FileIndexRecord(std::move(root)) {}

 private:
  // The ids of interned names by their hashes (the root path's name is not in it).
  NameTable nameTable;
  PathLookup pathLookup;  // folder paths -> ids, and their caches (see lookupDirs)
  InstalledApps apps;     // the application cache and keys (see installedApps, keys)
  // The entries of each name (see liveEntriesOfNames). The second search
  // that could use it (plain words, or a needle) starts building it away
  // from the lock, so that a one-shot search
  // does not pay for it and no search waits for it; searches pass over
  // every entry until it is there, and prepareSearch takes it up.
  EntriesByName entriesByName;
  // Self-locking, and started by readers: not guarded by `lock`.
  mutable EntriesByNameBuild entriesByNameBuild;
  mutable std::atomic<std::int64_t> nameSearches{0};  // searches that would go through entriesByName
  // liveFolderCount() of the index as it was at these counts.
  struct FolderTally {
    std::int64_t layoutVersion = -1;
    std::int64_t entries = 0;
    std::int64_t deleted = 0;
    std::int64_t folders = 0;
  };
  FolderTally folderTally_;
  // IdHolds that last; taken under the lock, released without it.
  mutable std::atomic<std::int64_t> idHolds_{0};

 public:
  // Entries with dirFlag and without deletedFlag, the root included. Counted
  // when loading and otherwise on demand, and kept while no entry is
  // appended, tombstoned or renumbered. Requires: lock held alone.
  std::int64_t liveFolderCount();

  // The name id of these exact bytes, adding the name when new. `folded` is
  // the stored folded form to keep for a new name (unicodeFold's result); it
  // is ignored when the name exists. Requires: lock held alone; name has no 0 byte.
  std::uint32_t intern(std::string_view name, std::optional<std::string_view> folded = std::nullopt);

  // ---- changing the index ----

  // Appends one entry per name of the batch, in batch order, under `parent`
  // (a folder entry of this index; debug builds assert it). Returns the id of the first
  // new entry, which is the old count() (also for an empty batch).
  // Requires: lock held alone.
  std::int32_t append(const NameBatch& batch, std::int32_t parent);
  // The same with the names' hashes taken from hashNames(batch), which a
  // producer computes before it takes the lock. Requires: lock held alone; hashes
  // empty (computed here) or hashNames of this very batch.
  std::int32_t append(const NameBatch& batch, std::int32_t parent, std::span<const std::uint64_t> hashes);
  // The hash of each name of the batch, in batch order, for append. No lock.
  static void hashNames(const NameBatch& batch, std::vector<std::uint64_t>& into);

  // Makes room for `entries` entries in all and for their names, so that
  // appending up to that many moves no array; pages are only reserved until
  // written. The names pool is sized for short names (16 bytes a name); longer
  // ones make it grow as usual. Requires: lock held alone.
  void reserve(std::int64_t entries);

  // Tombstones every descendant of the given entries, and the entries
  // themselves when includeSelf; deletedCount grows by the entries newly
  // tombstoned. Entry 0 is never tombstoned (it is skipped when given with
  // includeSelf, and debug builds assert). Requires: lock held alone; ids in
  // 0 ..< count().
  void markDeleted(std::span<const std::int32_t> ids, bool includeSelf);

  // Drops tombstones and entries below dropped folders, renumbers entries and
  // names densely in their old order, drops names no survivor uses, carries
  // folded forms, boost and the name order over, empties the name table and
  // adds 1 to layoutVersion; returns true. Nothing at all, and false, when
  // deletedCount is 0 or while an IdHold lasts. No NameView or search may be
  // in progress. Requires: lock held alone.
  bool compact();

  // ---- ids held across the lock ----
  // Entry ids are valid until the next compaction renumbers them. A writer
  // that takes ids under the lock and still uses them after releasing it
  // keeps an IdHold meanwhile, and compact() leaves the index alone while
  // any hold lasts: the watcher from a batch's changes through its follow-up
  // scan and its pass over vanished folders, a scanner for its jobs and the
  // subfolders it finds. A save that finds ids held writes the tombstones
  // and compacts another time.
  class IdHold {
   public:
    IdHold() = default;
    IdHold(IdHold&& other) noexcept : holds_(std::exchange(other.holds_, nullptr)) {}
    IdHold& operator=(IdHold&& other) noexcept {
      if (this != &other) {
        release();
        holds_ = std::exchange(other.holds_, nullptr);
      }
      return *this;
    }
    ~IdHold() { release(); }

   private:
    friend class FileIndex;
    explicit IdHold(std::atomic<std::int64_t>& holds) : holds_(&holds) { holds.fetch_add(1); }
    void release() {
      if (holds_ != nullptr) holds_->fetch_sub(1);
      holds_ = nullptr;
    }
    std::atomic<std::int64_t>* holds_ = nullptr;
  };

  // A hold on the ids taken under this hold of the lock; it may outlive the
  // lock and is released on any thread. The index must outlive it.
  // Requires: lock held, shared or alone, by this thread.
  IdHold holdIds() const;
  // Whether some IdHold lasts. Requires: lock held, shared or alone.
  bool idsAreHeld() const { return idHolds_.load() > 0; }

  // Keeps the global name order valid across a compaction (remapRanks in
  // NameOrder.hpp). Called by compact(); `survivors` is not used.
  // Requires: lock held alone.
  void remapNameOrder(std::span<const std::uint32_t> map, std::int64_t survivors);

  // Replaces `boost` with the given scores and keeps boostFlag in step:
  // clears the bit of every entry of the old table, then keeps only ids that
  // are live entries other than the root. Requires: lock held alone.
  void setBoost(const std::unordered_map<std::int32_t, double>& scores);

  // ---- path look-up ----
  // The non-const forms write the look-up caches (lock held alone); the
  // const forms give the same answers and write nothing (lock held shared
  // or alone), through the caches as they are or a pass over the entries.

  // The live folders (and the root) that the paths name (PathLookup.hpp).
  // Requires: lock held alone.
  std::unordered_map<std::string, std::int32_t> lookupDirs(std::span<const std::string> paths);
  std::unordered_map<std::string, std::int32_t> lookupDirs(std::span<const std::string> paths) const;

  // For each path that names a live file or folder below the root (not the
  // root itself), path -> id. The parent folder resolves as in lookupDirs;
  // the last component compares exactly, except that canonically equivalent
  // UTF-8 spellings (composed, decomposed) are equal. Requires: lock held
  // alone.
  std::unordered_map<std::string, std::int32_t> lookupPaths(std::span<const std::string> paths);
  std::unordered_map<std::string, std::int32_t> lookupPaths(std::span<const std::string> paths) const;

  // For each given folder id that has live children, its live children in
  // increasing id order; ids without live children are absent. Duplicates in
  // `folders` are harmless. Requires: lock held, shared or alone; ids in
  // 0 ..< count().
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> children(std::span<const std::int32_t> folders) const;

  // The key of a folder's parent id and folded name (PathLookup.hpp).
  static std::uint64_t dirKey(std::int32_t parent, std::string_view foldedName) {
    return PathLookup::dirKey(parent, foldedName);
  }

  // ---- romanized spellings of Han names (Spellings.hpp) ----
  // The non-const ones bring the spellings up to date (lock held alone); the
  // const addSpelledMatches reads them as prepareSpelledNames() left them
  // (lock held shared or alone).

  void prepareSpelledNames();  // spellNewNames(), then fileSpelledEntries()
  void spellNewNames();
  void fileSpelledEntries();
  std::unordered_map<std::uint32_t, MatchTier> spelledTiers(std::string_view term);
  void addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased);
  void addSpelledMatches(SearchResult& result, std::span<const std::string> terms, bool cased) const;

  // Taken by a search that finds a cache to bring up to date, from before it
  // waits for the lock alone until it holds it shared: one search prepares,
  // and the others that found the same wait here, without the index lock,
  // and then read beside it (search/SearchHold.hpp). Not guarded by `lock`.
  std::mutex searchPreparer;

  // ---- searching beside other searches ----
  // A search writes nothing the index's other readers read: the const
  // search operations below, the result ordering (FileIndexOrdering.hpp) and
  // the listing (search/AppPromotion.hpp) read the caches that
  // prepareSearch() brought up to date, under the lock held shared (as many
  // at once as there are readers; search/SearchHold.hpp takes it so) or
  // alone; debug builds assert that nothing was left to prepare. Their
  // non-const forms are for a caller that holds the lock alone: they bring
  // what they read up to date first.

  // Brings every cache that searches, their ordering and their listing read
  // up to date: takes up a finished entries-by-name table, the application
  // cache with every application's keys, the out-of-the-way places, the
  // romanized spellings, and the folder keys (made when look-ups want them,
  // PathLookup.hpp). When all are current, a few comparisons. Requires:
  // lock held alone.
  void prepareSearch();

  // What prepareSearch() would do now: nothing (none), only take up a
  // finished entries-by-name table or make the folder keys (worthwhile:
  // searches answer without them, a little slower), or bring up to date a
  // cache the const operations read (needed). A few comparisons. Requires:
  // lock held, shared or alone.
  enum class SearchPreparation { none, worthwhile, needed };
  SearchPreparation searchPreparation() const;

  // ---- search (callers hold the lock for the call and while they use the ids) ----
  // isCancelled may be called from several threads at once; an empty one
  // never cancels. A cancelled search returns an empty result or a subset of
  // the full one, ids still ascending. Results come unsorted: ids ascending,
  // except where noted. Ids are valid until the next compaction. The const
  // forms require the lock held, shared or alone, and the search prepared;
  // the others the lock held alone.

  // The entries matching query text (full-width syntax allowed). A plain
  // query (words only) is answered by a scan of the names pool for its
  // longest word: every matching name is graded by the first word (tier) and,
  // when some word was typed in a case folding changes, checked for the typed
  // case (caseExact); the entries found by name come in ascending id order,
  // then those matching only through romanized spellings of Han names. Any
  // other query goes to search(const Query&). Empty or blank text gives an
  // empty result. Never throws except for lack of memory.
  SearchResult search(std::string_view text, const std::function<bool()>& isCancelled = {}) const;
  SearchResult search(std::string_view text, const std::function<bool()>& isCancelled = {});
  // The same for the text parsed already (Query(text)), for a caller that
  // needs the parsed query as well.
  SearchResult searchParsed(const Query& query, const std::function<bool()>& isCancelled = {}) const;
  SearchResult searchParsed(const Query& query, const std::function<bool()>& isCancelled = {});

  // The entries matching a parsed query, decided by the compiled query's
  // matcher: ids ascending (in installed-application order when some clause
  // asks for applications only), tiers when the query has a primary literal,
  // case flags when it has case terms. Path literals are decided on the
  // entries that the query's name conditions leave when those are at most
  // 20,000, else by one path table per literal; names holding the query's
  // longest needle, or only installed applications, are the only ones
  // decided when there is such a condition. The root is never in a result;
  // a query without clauses gives an empty one.
  SearchResult search(const Query& query, const std::function<bool()>& isCancelled = {}) const;
  SearchResult search(const Query& query, const std::function<bool()>& isCancelled = {});

  // The live entries (root excluded) whose name has a tier in `matched`, in
  // ascending id order, with tiers when `tiered` and case flags when `cased`.
  // A cancelled call returns the entries its chunks gathered so far.
  // Requires: lock held, shared or alone; matched covers nameCount() names
  // and is finished.
  SearchResult entries(MatchedNames& matched, bool cased, bool tiered,
                       const std::function<bool()>& isCancelled = {}) const;
  // The same, tiered, from the entries of the matched names alone; nullopt
  // when entriesByName does not serve the index or the names hold too many
  // entries for that to pay. Requires: as for entries.
  std::optional<SearchResult> entriesOfNames(MatchedNames& matched, bool cased,
                                             const std::function<bool()>& isCancelled = {}) const;
  // The live entries (root excluded) of the names, ascending: through
  // entriesByName, and a pass over the entries appended since it was built,
  // which tests their names on the bits that nameBits() gives (called only
  // when there are such entries). nullopt when entriesByName does not serve
  // the index or the names hold more than one entry in sixteen.
  // Requires: lock held, shared or alone; names ascending, each <
  // nameCount(); nameBits()
  // gives NameBits words with the bits of exactly those names set.
  std::optional<std::vector<std::int32_t>> liveEntriesOfNames(
      std::span<const std::uint32_t> names, const std::function<const std::uint64_t*()>& nameBits) const;

  // Waits for the entries-by-name table that searches started to build, if any, and takes it up: for tests and
  // benchmarks that need it in place. Requires: lock held alone.
  void awaitEntriesByName();

  // Per entry (count() flags, 1 or 0), whether the literal's text occurs in
  // the entry's full path (pathBytes: folded unless the literal is
  // case-sensitive, ASCII letters in either case). When cancelled during its
  // pass over folders it returns the flags computed so far; during its pass
  // over files, without some files' flags. Entries below a folder pass the
  // folder's automaton state on, so no path is built.
  // Requires: lock held, shared or alone; a path literal with non-empty
  // text and no glob.
  std::vector<std::uint8_t> pathTable(const Query::Literal& literal,
                                      const std::function<bool()>& isCancelled = {}) const;

  // The same for a path glob: whether each entry's whole full path matches
  // it ("*" any bytes, "/" included; "?" one character).
  // Requires: lock held, shared or alone; literal.glob has at most 63 positions
  // (CompiledQuery::maxPathGlobSize).
  std::vector<std::uint8_t> pathGlobTable(const Query::Literal& literal,
                                          const std::function<bool()>& isCancelled = {}) const;

  // Whether the one entry matches the query; false for a query without
  // clauses, an id <= 0 or >= count() and a tombstone. Decides path literals
  // on the entry's path. Requires: lock held alone.
  bool matches(std::int64_t id, const Query& query);

  // ---- installed applications (the non-const ones write caches: lock held alone) ----

  // The application cache, brought up to date (InstalledApps::update);
  // valid until the next call or change of the index. Requires: lock held
  // alone.
  const AppCache& installedApps();
  // The cache as prepareSearch() or installedApps() left it. Requires: lock
  // held, shared or alone; the search prepared.
  const AppCache& installedApps() const;

  // The paths of the live installed applications, in the cache's order.
  // Requires: lock held alone.
  std::vector<std::string> installedAppPaths();

  // The application folders (appLocations found by lookupDirs, in their
  // order) and single applications (appExtras found by lookupPaths) present
  // in the index, with the suffix in lower case. Requires: lock held alone.
  AppPlaces appPlaces();

  // Replaces appAliases; when the table differs from the old one, also
  // forgets the cached application keys. Requires: lock held alone.
  void setAppAliases(std::unordered_map<std::string, std::vector<std::string>> aliases);

  // The keys of the application entry `ofApp` (InstalledApps::keys), built
  // from its path, its name (NFC, without the application suffix when it
  // ends in it) and its aliases. Requires: lock held alone; ofApp an entry.
  const AppKeys& keys(std::int32_t ofApp);
  // The keys prepareSearch() made. Requires: lock held, shared or alone; the
  // search prepared; ofApp one of installedApps().apps (others get keys
  // that match nothing; debug builds assert).
  const AppKeys& keys(std::int32_t ofApp) const;

  // ---- out-of-the-way places (see Places.hpp) ----

  // Brings `places` up to date. When layoutVersion changed since the roots
  // were found, starts over: expands "~" in farFolders and nearFolders to the
  // home folder, finds them with lookupDirs (and near folders written with
  // ".app" also with lookupPaths); the root entry is never a far root. Then
  // makes room for the answers of the entries appended since; entries are
  // classified when first asked about (see isOutOfTheWay). Requires: lock
  // held alone.
  void preparePlaces();

  // Whether the entry is out of the way (Places::isOutOfTheWay; a recent-use
  // score does not change the answer). Entry 0 never is. The non-const form
  // calls preparePlaces() first (lock held alone); the const one needs the
  // places prepared since the last compaction (lock held, shared or alone).
  // Requires: id in 0 ..< count().
  bool isOutOfTheWay(std::int32_t id);
  bool isOutOfTheWay(std::int32_t id) const;

  // ---- global name order (NameOrder.hpp; unrankedCount in the record) ----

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

  // ---- the index file (FileIndexFile.cpp; layout in FileIndexFile.md) ----

  // Writes the index to the file at `path`: a new private file beside it
  // (missing folders on the way are created), held while it is written,
  // flushed to disk, then renamed over it; temporary files that killed saves
  // left beside it, held by nobody, are removed first. The same index always
  // gives the same bytes. Throws
  // std::system_error (std::filesystem::filesystem_error for the folders);
  // on failure the old file is unchanged and the temporary file removed.
  // Requires: lock held alone (saves go one at a time).
  void save(const std::string& path) const;

  // A new index read from the file at `path`, or nullptr when the file cannot
  // be read, is not an index file, or fails a consistency test (it is outside
  // input: nothing is trusted). A damaged name-order tail only drops the name
  // order. The boost bits are cleared and deletedCount is recounted; caches
  // start empty. Never throws.
  static std::unique_ptr<FileIndex> load(const std::string& path);

  // ---- memory ----

  // Twelve rows in a fixed order: names, nameStart, nameTable, nameId,
  // parent, flags, nameRank, unicodeFolded, dirKeys, boost, places,
  // spelledNames. Buffers count their elements in use, vectors and maps their
  // capacity (maps: buckets). Requires: lock held, shared or alone.
  std::vector<MemoryRow> allocatedBytes() const;

  // Asks the allocator to return free heap pages (malloc_trim(0)).
  void trimCapacity();
  static void releaseFreeMemory();

 private:
  // The query search on the entries that meet the query's name conditions
  // (and the name conditions its path globs imply), each decided on its
  // path; nullopt when there are no such conditions, when they leave more
  // entries than path tables would cost (20,000, or an eighth of the index
  // when that is more) or when the search was cancelled.
  std::optional<SearchResult> searchNarrowedByName(const Query& query,
                                                   const std::function<bool()>& isCancelled) const;
  // search(text) of a plain query; the matches through romanized spellings
  // only when `spelled` (without them the result is the query search's).
  // Requires: lock held, shared or alone; query.isPlain().
  SearchResult searchPlain(const Query& query, bool spelled, const std::function<bool()>& isCancelled) const;
  // The names (ids ascending, the root's left out) that hold the folded
  // needle, found by a scan of the names pool, and every name with a stored
  // folded form, which that scan cannot judge. A cancelled scan leaves some
  // out. Requires: lock held, shared or alone; needle not empty, without a 0
  // byte.
  std::vector<std::uint32_t> namesHolding(std::string_view needle, const std::function<bool()>& isCancelled) const;
  // Takes up the entries-by-name table when its build has finished (or,
  // waitForIt, once it has). Requires: lock held alone.
  void takeEntriesByName(bool waitForIt);
  // Counts a search that could go through entriesByName; from the second
  // on, starts building the table when it does not serve. Requires: lock
  // held, shared or alone.
  void countNameSearch() const;
  // Debug builds: asserts that the const search operations have what they
  // read (searchPreparation() is not `needed`).
  void assertSearchPrepared() const;
  // The keys of an application entry, made anew (see keys()).
  AppKeys makeKeys(std::int32_t ofApp) const;
  // Makes room in the name table for `names` names.
  void makeNameTableRoom(std::int64_t names);
  std::uint32_t intern(std::string_view name, std::uint64_t hash, std::optional<std::string_view> folded);
};

// 64-bit FNV-1a of the bytes.
inline std::uint64_t nameTableHash(std::string_view bytes) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

}  // namespace sorvenix::core
