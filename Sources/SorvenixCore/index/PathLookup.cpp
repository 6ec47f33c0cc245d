// Path look-up: folder keys, the walks over them and lookupDirs.
#include "SorvenixCore/index/PathLookup.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/base/Fold.hpp"

namespace sorvenix::core {

namespace {

// Up to this many new entries go into the small `recent` map; more are
// sorted and merged in one pass.
constexpr std::int64_t kIncrementalLimit = 20'000;
// `recent` merges into the sorted table when it holds more than 65,536 keys,
// or, once the table has 524,288 keys, more than an eighth of the table.
constexpr std::int64_t kSmallTable = 524'288;
constexpr std::int64_t kRecentLimitSmall = 65'536;
// The path cache is emptied past this many paths.
constexpr std::size_t kDirCacheLimit = 50'000;
// A look-up of at most this many paths, before the key table exists, walks
// the entries once instead of keying every folder of the index.
constexpr std::size_t kEntryPassPaths = 64;
// After this many such passes the key table is built after all.
constexpr std::int64_t kEntryPassesBeforeKeys = 4;

// Calls visit(e) for each live folder e among the entries [first, end), in
// ascending order, while it returns true. Most entries are files: sixteen
// flags are tested at a time, and only the live folders' positions are
// visited.
template <typename Visit>
void eachLiveFolder(const std::uint8_t* flags, std::int64_t first, std::int64_t end, Visit&& visit) {
  static_assert(dirFlag == 1 && deletedFlag == 2, "a live folder's flags are 1 in their two lowest bits");
  std::int64_t e = first;
#if defined(__SSE2__)
  const __m128i kind = _mm_set1_epi8(static_cast<char>(dirFlag | deletedFlag));
  const __m128i folder = _mm_set1_epi8(static_cast<char>(dirFlag));
  for (; e + 16 <= end; e += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + e));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(bytes, kind), folder)));
    for (; mask != 0; mask &= mask - 1) {
      if (!visit(e + __builtin_ctz(mask))) return;
    }
  }
#endif
  for (; e < end; ++e) {
    if ((flags[e] & (dirFlag | deletedFlag)) == dirFlag && !visit(e)) return;
  }
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The part of `path` below `root`, or nullopt when the path is not the root
// or below it. With root "/" every path counts as relative to it.
std::optional<std::string_view> relativeToRoot(std::string_view path, std::string_view root) {
  if (root == "/") return path;
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() > root.size() && path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size());
}

bool foldedNameEquals(const NameView& names, std::uint32_t name, std::string_view folded) {
  return equalsIgnoringASCIICase(names.foldedName(name), folded);
}

bool entryNameEquals(const NameView& names, std::int32_t id, std::uint8_t entryFlags, std::string_view folded) {
  // The entry's unicode bit mirrors its name's, which spares reading
  // nameFlags for the common name without a stored form.
  const std::uint32_t name = names.ids[id];
  return equalsIgnoringASCIICase((entryFlags & unicodeFlag) ? names.foldedName(name) : names.name(name), folded);
}

// Whether id is the live folder that the folded components name.
bool namesDir(const EntryView& entries, std::int32_t id, std::span<const std::string_view> components) {
  if (components.empty()) return id == 0;
  const auto total = entries.count();
  std::int32_t current = id;
  for (std::size_t k = components.size(); k-- > 0;) {
    if (current <= 0 || current >= total) return false;
    if ((entries.names.flags[current] & (dirFlag | deletedFlag)) != dirFlag) return false;
    if (!foldedNameEquals(entries.names, entries.names.ids[current], components[k])) return false;
    current = entries.parents[current];
  }
  return current == 0;
}

// Paths whose walk could not decide, by their folded last component.
struct Undecided {
  struct Path {
    const std::string* path;
    std::vector<std::string> pieces;
  };
  std::unordered_map<std::string, std::vector<Path>, StringHash, std::equal_to<>> byLast;
  std::unordered_set<std::size_t> lastLengths;

  void add(const std::string& path, std::span<const std::string_view> pieces) {
    lastLengths.insert(pieces.back().size());
    byLast[std::string(pieces.back())].push_back(Path{&path, std::vector<std::string>(pieces.begin(), pieces.end())});
  }
};

// Whether the ancestors of entry e, from its parent up, are live folders
// named by the pieces before the last, ending at the root.
bool ancestorsMatch(const EntryView& entries, std::int64_t e, const std::vector<std::string>& pieces) {
  std::int32_t current = entries.parents[e];
  for (std::size_t k = pieces.size() - 1; k-- > 0;) {
    // Every ancestor must be a live folder: a live entry appended below a
    // tombstoned folder names nothing that exists.
    if (current <= 0 || (entries.names.flags[current] & deletedFlag) ||
        !foldedNameEquals(entries.names, entries.names.ids[current], pieces[k])) {
      return false;
    }
    current = entries.parents[current];
  }
  return current == 0;
}

// Exact scan: one pass over the entries for every undecided path; the
// lowest matching id wins.
void scanUndecided(const EntryView& entries, const Undecided& undecided,
                   std::unordered_map<std::string, std::int32_t>& result) {
  std::string lowered;
  const auto total = entries.count();
  for (std::int64_t e = 1; e < total; ++e) {
    if ((entries.names.flags[e] & (dirFlag | deletedFlag)) != dirFlag) continue;
    const std::string_view folded = entries.names.foldedName(entries.names.ids[e]);
    if (!undecided.lastLengths.contains(folded.size())) continue;
    lowered.clear();
    appendLoweredASCII(folded, lowered);
    auto it = undecided.byLast.find(std::string_view(lowered));
    if (it == undecided.byLast.end()) continue;
    for (const Undecided::Path& p : it->second) {
      if (!result.contains(*p.path) && ancestorsMatch(entries, e, p.pieces)) {
        result.emplace(*p.path, static_cast<std::int32_t>(e));
      }
    }
  }
}

}  // namespace

// The folded components of many paths, back to back in one string.
class PathLookup::FoldedComponents {
 public:
  // Splits `relative` at "/" (empty pieces dropped), folds each piece and
  // returns the number of pieces added.
  std::size_t append(std::string_view relative) {
    std::size_t added = 0;
    std::size_t i = 0;
    while (i < relative.size()) {
      std::size_t j = relative.find('/', i);
      if (j == std::string_view::npos) j = relative.size();
      if (j > i) {
        const std::size_t at = bytes_.size();
        fold(relative.substr(i, j - i), bytes_);
        ranges_.push_back({at, bytes_.size() - at});
        ++added;
      }
      i = j + 1;
    }
    return added;
  }
  std::size_t count() const { return ranges_.size(); }
  // Views of all pieces; valid until the next append.
  std::vector<std::string_view> views() const {
    std::vector<std::string_view> out;
    out.reserve(ranges_.size());
    for (auto [at, length] : ranges_) out.emplace_back(bytes_.data() + at, length);
    return out;
  }

 private:
  std::string bytes_;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// The paths of a look-up below the root, their folded components back to back.
struct PathLookup::Requests {
  struct Request {
    const std::string* path;
    std::size_t firstPiece;
    std::size_t pieceCount;
  };
  std::vector<Request> requests;
  FoldedComponents components;
  std::vector<std::string_view> pieces;  // every request's, in order

  Requests(std::string_view root, std::span<const std::string> paths) {
    for (const std::string& path : paths) {
      const std::optional<std::string_view> relative = relativeToRoot(path, root);
      if (!relative) continue;
      const std::size_t firstPiece = components.count();
      const std::size_t pieceCount = components.append(*relative);
      requests.push_back({&path, firstPiece, pieceCount});
    }
    pieces = components.views();
  }
  std::span<const std::string_view> piecesOf(const Request& r) const {
    return std::span<const std::string_view>(pieces.data() + r.firstPiece, r.pieceCount);
  }
};

std::uint64_t PathLookup::dirKey(std::int32_t parentId, std::string_view foldedName) {
  std::uint64_t seed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(parentId)) * 0x9E3779B97F4A7C15ull;
  seed ^= 0xCBF29CE484222325ull;
  for (char c : foldedName) seed = (seed ^ lowerASCII(static_cast<std::uint8_t>(c))) * 0x100000001B3ull;
  return seed;
}

std::int64_t PathLookup::keyTableBytes() const { return dirKeys_.allocatedBytes(); }

void PathLookup::updateDirKeys(const EntryView& entries) {
  if (!dirKeysLayout_.renew(entries.layoutVersion)) {
    dirKeys_.clear();
    dirKeysCovered_ = 1;
  }
  const auto total = entries.count();
  const std::int64_t n = total - dirKeysCovered_;
  if (n <= 0) return;

  // A live folder replaces a tombstoned one; two live folders make the key
  // ambiguous (-1) until the table is rebuilt.
  const std::uint8_t* f = entries.names.flags.data();
  auto combine = [f](std::int32_t old, std::int32_t incoming) -> std::int32_t {
    if (old < 0) return -1;
    if (f[old] & deletedFlag) return incoming;
    if (f[incoming] & deletedFlag) return old;
    return -1;
  };
  auto keyOf = [&entries](std::int64_t i) {
    return dirKey(entries.parents[i], entries.names.foldedName(entries.names.ids[i]));
  };

  if (n <= kIncrementalLimit) {
    for (std::int64_t i = dirKeysCovered_; i < total; ++i) {
      if (!(f[i] & dirFlag)) continue;
      const std::uint64_t k = keyOf(i);
      const auto id = static_cast<std::int32_t>(i);
      if (const std::int64_t p = dirKeys_.find(k); p >= 0) {
        dirKeys_.ids[p] = combine(dirKeys_.ids[p], id);
      } else if (auto it = dirKeys_.recent.find(k); it != dirKeys_.recent.end()) {
        it->second = combine(it->second, id);
      } else {
        dirKeys_.recent.emplace(k, id);
        const auto recentSize = static_cast<std::int64_t>(dirKeys_.recent.size());
        const std::int64_t tableSize = dirKeys_.keys.count();
        const bool due = tableSize < kSmallTable ? recentSize > kRecentLimitSmall : recentSize > tableSize / 8;
        if (due) dirKeys_.add(Buffer<DirKeyTable::Pair>(), combine);
      }
    }
  } else {
    auto pairs = Buffer<DirKeyTable::Pair>::withCapacity(n);
    for (std::int64_t i = dirKeysCovered_; i < total; ++i) {
      if (f[i] & dirFlag) pairs.append({keyOf(i), static_cast<std::int32_t>(i)});
    }
    dirKeys_.add(pairs, combine);
  }
  dirKeysCovered_ = total;
}

void PathLookup::walkDirKeys(const EntryView& entries, Walks lists, std::span<KeyWalk> outcomes) const {
  // Each walk is a chain of dependent reads (key table, entry, name start,
  // name bytes) that mostly miss the cache. Several walks advance in turn,
  // one read each, with the next read of each prefetched, so their misses
  // overlap instead of queueing.
  constexpr std::size_t kLanes = 16;
  enum class Stage : std::uint8_t { key, search, entry, nameStart, compare };
  struct Lane {
    std::size_t walk;
    std::size_t piece;
    std::int32_t current;
    std::int32_t v;
    std::uint64_t key;
    std::int64_t first;
    std::int64_t last;
    std::uint32_t name;
    Stage stage;
  };
  const NameView& view = entries.names;
  const auto total = entries.count();
  const std::int32_t* parents = entries.parents.data();
  const std::uint8_t* f = view.flags.data();
  const std::uint32_t* nameIds = view.ids.data();

  Lane lanes[kLanes];
  std::size_t active = 0;
  std::size_t next = 0;
  auto start = [&](Lane& lane) -> bool {
    while (next < lists.size()) {
      const std::size_t k = next++;
      if (lists[k].empty()) {
        outcomes[k] = {WalkOutcome::found, 0};
        continue;
      }
      lane = Lane{k, 0, 0, 0, 0, 0, 0, 0, Stage::key};
      return true;
    }
    return false;
  };
  for (; active < kLanes && start(lanes[active]); ++active) {
  }

  while (active > 0) {
    for (std::size_t l = 0; l < active;) {
      Lane& lane = lanes[l];
      const std::span<const std::string_view> pieces = lists[lane.walk];
      std::optional<KeyWalk> done;
      switch (lane.stage) {
        case Stage::key: {
          lane.key = dirKey(lane.current, pieces[lane.piece]);
          std::tie(lane.first, lane.last) = dirKeys_.bucketRange(lane.key);
          if (lane.first < lane.last) {
            __builtin_prefetch(dirKeys_.keys.data() + lane.first);
            __builtin_prefetch(dirKeys_.ids.data() + lane.first);
          }
          lane.stage = Stage::search;
          break;
        }
        case Stage::search: {
          std::optional<std::int32_t> value;
          if (const std::int64_t p = dirKeys_.findIn(lane.key, lane.first, lane.last); p >= 0) {
            value = dirKeys_.ids[p];
          } else {
            value = dirKeys_.recentValue(lane.key);
          }
          if (!value) {
            done = KeyWalk{WalkOutcome::missing, 0};
          } else if (*value <= 0 || *value >= total) {
            done = KeyWalk{WalkOutcome::ambiguous, 0};
          } else {
            lane.v = *value;
            __builtin_prefetch(parents + lane.v);
            __builtin_prefetch(f + lane.v);
            __builtin_prefetch(nameIds + lane.v);
            lane.stage = Stage::entry;
          }
          break;
        }
        case Stage::entry: {
          if (parents[lane.v] != lane.current) {
            done = KeyWalk{WalkOutcome::ambiguous, 0};
            break;
          }
          lane.name = nameIds[lane.v];
          __builtin_prefetch(view.starts.data() + lane.name);
          lane.stage = Stage::nameStart;
          break;
        }
        case Stage::nameStart: {
          __builtin_prefetch(view.base + view.starts[lane.name]);
          lane.stage = Stage::compare;
          break;
        }
        case Stage::compare: {
          const std::uint8_t entryFlags = f[lane.v];
          if (!entryNameEquals(view, lane.v, entryFlags, pieces[lane.piece])) {
            done = KeyWalk{WalkOutcome::ambiguous, 0};
          } else if ((entryFlags & (dirFlag | deletedFlag)) != dirFlag) {
            done = KeyWalk{WalkOutcome::missing, 0};
          } else {
            lane.current = lane.v;
            if (++lane.piece == pieces.size()) {
              done = KeyWalk{WalkOutcome::found, lane.current};
            } else {
              lane.stage = Stage::key;
            }
          }
          break;
        }
      }
      if (!done) {
        ++l;
        continue;
      }
      outcomes[lane.walk] = *done;
      if (!start(lane)) {
        lane = lanes[--active];  // this slot takes the last lane; revisit it
      }
    }
  }
}

bool PathLookup::useEntryPass(std::size_t walks, std::int64_t layoutVersion) {
  if (walks == 0 || walks > kEntryPassPaths || dirKeysLayout_.fits(layoutVersion)) return false;
  if (entryPasses_ >= kEntryPassesBeforeKeys) return false;
  ++entryPasses_;
  return true;
}

std::optional<std::int32_t> PathLookup::cachedDir(const EntryView& entries, const std::string& path,
                                                  std::span<const std::string_view> pieces) const {
  if (dirCache_.empty()) return std::nullopt;
  const auto it = dirCache_.find(path);
  if (it == dirCache_.end() || !namesDir(entries, it->second, pieces)) return std::nullopt;
  return it->second;
}

void PathLookup::walkEntries(const EntryView& entries, Walks lists, std::span<KeyWalk> outcomes) {
  // A parent's id is below its children's, so one pass in id order meets
  // every folder of a path after its parent. `reached` maps each live folder
  // that some list has reached to the (list, components matched) pairs.
  std::unordered_map<std::int32_t, std::vector<std::pair<std::uint32_t, std::uint32_t>>> reached;
  std::vector<std::pair<std::uint32_t, std::uint32_t>>& atRoot = reached[0];
  for (std::size_t k = 0; k < lists.size(); ++k) {
    outcomes[k] = KeyWalk{WalkOutcome::missing, 0};
    atRoot.emplace_back(static_cast<std::uint32_t>(k), 0u);
  }
  // A few bits per reached folder spare most folders the map look-up.
  std::array<std::uint64_t, 64> filter{};
  auto bitOf = [](std::int32_t id) { return (static_cast<std::uint32_t>(id) * 0x9E3779B1u) >> 20; };
  auto mark = [&](std::int32_t id) { filter[bitOf(id) >> 6] |= std::uint64_t{1} << (bitOf(id) & 63); };
  auto marked = [&](std::int32_t id) { return (filter[bitOf(id) >> 6] >> (bitOf(id) & 63)) & 1; };
  mark(0);

  std::size_t open = lists.size();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> steps;
  const auto total = entries.count();
  const std::uint8_t* f = entries.names.flags.data();
  const std::int32_t* up = entries.parents.data();
  eachLiveFolder(f, 1, total, [&](std::int64_t e) {
    if (!marked(up[e])) return true;
    const auto it = reached.find(up[e]);
    if (it == reached.end()) return true;
    steps = it->second;  // a copy: reached may grow below
    const auto id = static_cast<std::int32_t>(e);
    for (const auto& [k, depth] : steps) {
      if (outcomes[k].outcome == WalkOutcome::found || !entryNameEquals(entries.names, id, f[e], lists[k][depth]))
        continue;
      if (depth + 1 == lists[k].size()) {
        outcomes[k] = KeyWalk{WalkOutcome::found, id};  // the lowest id: the pass ascends
        --open;
      } else {
        reached[id].emplace_back(k, depth + 1);
        mark(id);
      }
    }
    return open > 0;
  });
}

// One look-up: its paths below the root, their folded components, the
// answers so far and the paths left to walk.
struct PathLookup::Lookup {
  Lookup(std::string_view root, std::span<const std::string> paths) : requests(root, paths) {
    dirs.reserve(paths.size());
  }
  Lookup(const Lookup&) = delete;  // the walk lists point into requests
  Lookup& operator=(const Lookup&) = delete;

  const Requests requests;
  std::unordered_map<std::string, std::int32_t> dirs;
  std::vector<std::span<const std::string_view>> walkLists;
  std::vector<const std::string*> walked;
};

void PathLookup::answerCached(const EntryView& entries, Lookup& lookup, bool useCache) const {
  for (const Requests::Request& r : lookup.requests.requests) {
    const std::span<const std::string_view> pieces = lookup.requests.piecesOf(r);
    if (pieces.empty()) {
      lookup.dirs.emplace(*r.path, 0);
      continue;
    }
    if (useCache) {
      if (const auto cached = cachedDir(entries, *r.path, pieces)) {
        lookup.dirs.emplace(*r.path, *cached);
        continue;
      }
    }
    lookup.walkLists.push_back(pieces);
    lookup.walked.push_back(r.path);
  }
}

bool PathLookup::answerWalked(const EntryView& entries, Lookup& lookup, bool byKeys) const {
  std::vector<KeyWalk> outcomes(lookup.walkLists.size());
  if (byKeys) {
    walkDirKeys(entries, lookup.walkLists, outcomes);
  } else if (!lookup.walkLists.empty()) {
    walkEntries(entries, lookup.walkLists, outcomes);
  }
  // Found paths are answers; ambiguous ones go to one exact scan.
  Undecided undecided;
  for (std::size_t k = 0; k < lookup.walked.size(); ++k) {
    if (outcomes[k].outcome == WalkOutcome::found) {
      lookup.dirs.emplace(*lookup.walked[k], outcomes[k].id);
    } else if (outcomes[k].outcome == WalkOutcome::ambiguous) {
      undecided.add(*lookup.walked[k], lookup.walkLists[k]);
    }
  }
  if (undecided.byLast.empty()) return false;
  scanUndecided(entries, undecided, lookup.dirs);
  return true;
}

std::unordered_map<std::string, std::int32_t> PathLookup::lookupDirs(const EntryView& entries, std::string_view root,
                                                                     std::span<const std::string> paths) {
  if (!dirCacheLayout_.renew(entries.layoutVersion) || dirCache_.size() > kDirCacheLimit) dirCache_.clear();
  // Fold every path's components first; answer the root and cached paths;
  // walk all the others at once.
  Lookup lookup(root, paths);
  answerCached(entries, lookup, true);
  const bool byKeys = !lookup.walkLists.empty() && !useEntryPass(lookup.walkLists.size(), entries.layoutVersion);
  if (byKeys) updateDirKeys(entries);
  if (answerWalked(entries, lookup, byKeys)) {
    for (const auto& [path, id] : lookup.dirs) dirCache_.insert_or_assign(path, id);
  }
  return std::move(lookup.dirs);
}

std::unordered_map<std::string, std::int32_t> PathLookup::findDirs(const EntryView& entries, std::string_view root,
                                                                   std::span<const std::string> paths) const {
  Lookup lookup(root, paths);
  answerCached(entries, lookup, dirCacheLayout_.fits(entries.layoutVersion));
  const bool byKeys = !lookup.walkLists.empty() && dirKeysLayout_.fits(entries.layoutVersion) &&
                      dirKeysCovered_ == entries.count();
  if (!byKeys && !lookup.walkLists.empty()) readerPasses_.fetch_add(1, std::memory_order_relaxed);
  answerWalked(entries, lookup, byKeys);
  return std::move(lookup.dirs);
}

void PathLookup::keepKeysCurrent(const EntryView& entries) {
  if (dirKeysLayout_.fits(entries.layoutVersion) || wantsKeys(entries)) updateDirKeys(entries);
}

bool PathLookup::keysAreBehind(const EntryView& entries) const {
  return dirKeysLayout_.fits(entries.layoutVersion) && dirKeysCovered_ != entries.count();
}

bool PathLookup::wantsKeys(const EntryView& entries) const {
  return !dirKeysLayout_.fits(entries.layoutVersion) &&
         entryPasses_ + readerPasses_.load(std::memory_order_relaxed) >= kEntryPassesBeforeKeys;
}

}  // namespace sorvenix::core
