// Path look-up: folder keys, lookupDirs, lookupPaths and children.
//
// A folder's key hashes its parent id and folded name, so a path resolves by
// walking its components from the root with one binary search each. Hash
// collisions and folded namesakes are never guessed at: the walk compares
// the real parent and name at every step and hands what it cannot decide to
// an exact scan over the entries, whose results are cached by path.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <unordered_set>

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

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
// the entries once instead of keying every folder of the index (a one-shot
// search looks up a few application and place folders, nothing more).
constexpr std::size_t kEntryPassPaths = 64;
// After this many such passes the key table is built after all.
constexpr std::int64_t kEntryPassesBeforeKeys = 4;

// One bit (the lowest of its byte) for each of the eight flags at `flags`
// that marks a live folder.
inline std::uint64_t liveFolderBits(const std::uint8_t* flags) {
  static_assert(dirFlag == 1 && deletedFlag == 2, "the folder bit is each byte's lowest, the tombstone's next");
  std::uint64_t word;
  std::memcpy(&word, flags, sizeof word);
  return word & ~(word >> 1) & 0x0101010101010101ull;
}

inline unsigned char lowerASCII(unsigned char b) { return (b >= 'A' && b <= 'Z') ? b + 0x20 : b; }

bool equalAfterLowering(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lowerASCII(static_cast<unsigned char>(a[i])) != lowerASCII(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The folded components of many paths, back to back in one string.
class FoldedComponents {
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
        FileIndex::fold(relative.substr(i, j - i), bytes_);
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

// The part of `path` below `root`, or nullopt when the path is not the root
// or below it. With root "/" every path counts as relative to it.
std::optional<std::string_view> relativeToRoot(std::string_view path, std::string_view root) {
  if (root == "/") return path;
  if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return std::nullopt;
  if (path.size() > root.size() && path[root.size()] != '/') return std::nullopt;
  return path.substr(root.size());
}

// Splits a path into parent and last component the way POSIX path strings
// do: trailing "/" ignored, the parent of a top-level path is "/". The parent
// is empty for a path without "/" and equal to the path for "/".
std::pair<std::string_view, std::string_view> splitLast(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = path.substr(0, end);
  if (trimmed == "/") return {trimmed, {}};
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return {{}, trimmed};
  std::size_t parentEnd = slash;
  while (parentEnd > 0 && trimmed[parentEnd - 1] == '/') --parentEnd;
  const std::string_view parentPath = parentEnd == 0 ? trimmed.substr(0, 1) : trimmed.substr(0, parentEnd);
  return {parentPath, trimmed.substr(slash + 1)};
}

using platform::text::isASCII;

// The form under which a last path component compares with a child's name:
// exact, except that canonically equivalent UTF-8 spellings are equal.
// Invalid UTF-8 compares byte for byte (it can never equal valid text), so
// two different undecodable names never meet through U+FFFD.
std::string comparisonKey(std::string_view name) {
  if (isASCII(name) || !platform::text::isValidUTF8(name)) return std::string(name);
  return platform::text::nfc(name);
}

}  // namespace

std::uint64_t FileIndex::dirKey(std::int32_t parentId, std::string_view foldedName) {
  std::uint64_t seed = static_cast<std::uint64_t>(static_cast<std::uint32_t>(parentId)) * 0x9E3779B97F4A7C15ull;
  seed ^= 0xCBF29CE484222325ull;
  for (char c : foldedName) seed = (seed ^ lowerASCII(static_cast<unsigned char>(c))) * 0x100000001B3ull;
  return seed;
}

bool FileIndex::foldedNameEquals(std::uint32_t name, std::string_view folded) const {
  return equalAfterLowering(internedFoldedName(name), folded);
}

bool FileIndex::entryNameEquals(std::int32_t id, std::uint8_t entryFlags, std::string_view folded) const {
  // The entry's unicode bit mirrors its name's, which spares reading
  // nameFlags for the common name without a stored form.
  const std::uint32_t name = nameId[id];
  return equalAfterLowering((entryFlags & unicodeFlag) ? internedFoldedName(name) : internedName(name), folded);
}

void FileIndex::updateDirKeys() {
  if (!dirKeysLayout.renew(layoutVersion)) {
    dirKeys.clear();
    dirKeysCovered = 1;
  }
  const std::int64_t total = count();
  const std::int64_t n = total - dirKeysCovered;
  if (n <= 0) return;

  // A live folder replaces a tombstoned one; two live folders make the key
  // ambiguous (-1) until the table is rebuilt.
  const std::uint8_t* f = flags.data();
  auto combine = [f](std::int32_t old, std::int32_t incoming) -> std::int32_t {
    if (old < 0) return -1;
    if (f[old] & deletedFlag) return incoming;
    if (f[incoming] & deletedFlag) return old;
    return -1;
  };
  auto keyOf = [this](std::int64_t i) {
    return dirKey(parent[i], internedFoldedName(nameId[i]));
  };

  if (n <= kIncrementalLimit) {
    for (std::int64_t i = dirKeysCovered; i < total; ++i) {
      if (!(f[i] & dirFlag)) continue;
      const std::uint64_t k = keyOf(i);
      const auto id = static_cast<std::int32_t>(i);
      if (const std::int64_t p = dirKeys.find(k); p >= 0) {
        dirKeys.ids[p] = combine(dirKeys.ids[p], id);
      } else if (auto it = dirKeys.recent.find(k); it != dirKeys.recent.end()) {
        it->second = combine(it->second, id);
      } else {
        dirKeys.recent.emplace(k, id);
        const auto recentSize = static_cast<std::int64_t>(dirKeys.recent.size());
        const std::int64_t tableSize = dirKeys.keys.count();
        const bool due = tableSize < kSmallTable ? recentSize > kRecentLimitSmall : recentSize > tableSize / 8;
        if (due) dirKeys.add(Buffer<DirKeyTable::Pair>(), combine);
      }
    }
  } else {
    auto pairs = Buffer<DirKeyTable::Pair>::withCapacity(n);
    for (std::int64_t i = dirKeysCovered; i < total; ++i) {
      if (f[i] & dirFlag) pairs.append({keyOf(i), static_cast<std::int32_t>(i)});
    }
    dirKeys.add(pairs, combine);
  }
  dirKeysCovered = total;
}

void FileIndex::walkDirKeys(std::span<const std::span<const std::string_view>> lists,
                            std::span<KeyWalk> outcomes) const {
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
  const std::int64_t total = count();
  const std::int32_t* parents = parent.data();
  const std::uint8_t* f = flags.data();
  const std::uint32_t* nameIds = nameId.data();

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
          std::tie(lane.first, lane.last) = dirKeys.bucketRange(lane.key);
          if (lane.first < lane.last) {
            __builtin_prefetch(dirKeys.keys.data() + lane.first);
            __builtin_prefetch(dirKeys.ids.data() + lane.first);
          }
          lane.stage = Stage::search;
          break;
        }
        case Stage::search: {
          std::optional<std::int32_t> value;
          if (const std::int64_t p = dirKeys.findIn(lane.key, lane.first, lane.last); p >= 0) {
            value = dirKeys.ids[p];
          } else {
            value = dirKeys.recentValue(lane.key);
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
          __builtin_prefetch(nameStart.data() + lane.name);
          lane.stage = Stage::nameStart;
          break;
        }
        case Stage::nameStart: {
          __builtin_prefetch(names.data() + nameStart[lane.name]);
          lane.stage = Stage::compare;
          break;
        }
        case Stage::compare: {
          const std::uint8_t entryFlags = f[lane.v];
          if (!entryNameEquals(lane.v, entryFlags, pieces[lane.piece])) {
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

bool FileIndex::useEntryPass(std::size_t walks) {
  if (walks == 0 || walks > kEntryPassPaths || dirKeysLayout.fits(layoutVersion)) return false;
  if (entryPasses >= kEntryPassesBeforeKeys) return false;
  ++entryPasses;
  return true;
}

void FileIndex::walkEntries(std::span<const std::span<const std::string_view>> lists,
                            std::span<KeyWalk> outcomes) const {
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
  const std::int64_t total = count();
  const std::uint8_t* f = flags.data();
  const std::int32_t* up = parent.data();
  for (std::int64_t e = 1; e < total && open > 0; ++e) {
    // Most entries are files: eight flags at a time pass over those.
    if ((e & 7) == 0) {
      while (e + 8 <= total && liveFolderBits(f + e) == 0) e += 8;
      if (e >= total) break;
    }
    if ((f[e] & (dirFlag | deletedFlag)) != dirFlag || !marked(up[e])) continue;
    const auto it = reached.find(up[e]);
    if (it == reached.end()) continue;
    steps = it->second;  // a copy: reached may grow below
    const auto id = static_cast<std::int32_t>(e);
    for (const auto [k, depth] : steps) {
      if (outcomes[k].outcome == WalkOutcome::found || !entryNameEquals(id, f[e], lists[k][depth])) continue;
      if (depth + 1 == lists[k].size()) {
        outcomes[k] = KeyWalk{WalkOutcome::found, id};  // the lowest id: the pass ascends
        --open;
      } else {
        reached[id].emplace_back(k, depth + 1);
        mark(id);
      }
    }
  }
}

bool FileIndex::isDir(std::int32_t id, std::span<const std::string_view> components) const {
  if (components.empty()) return id == 0;
  const std::int64_t total = count();
  std::int32_t current = id;
  for (std::size_t k = components.size(); k-- > 0;) {
    if (current <= 0 || current >= total) return false;
    if ((flags[current] & (dirFlag | deletedFlag)) != dirFlag) return false;
    if (!foldedNameEquals(nameId[current], components[k])) return false;
    current = parent[current];
  }
  return current == 0;
}

std::unordered_map<std::string, std::int32_t> FileIndex::lookupDirs(std::span<const std::string> paths) {
  lock.assertHeld();
  if (!dirCacheLayout.renew(layoutVersion)) {
    if (!dirCache.empty()) dirCache.clear();
  } else if (dirCache.size() > kDirCacheLimit) {
    dirCache.clear();
  }

  struct Pending {
    const std::string* path;
    std::vector<std::string> pieces;
  };
  std::unordered_map<std::string, std::vector<Pending>, StringHash, std::equal_to<>> pending;
  std::unordered_set<std::size_t> wantedLengths;

  std::unordered_map<std::string, std::int32_t> result;
  result.reserve(paths.size());

  // Fold every path's components first, then walk all that need a walk at once.
  struct Request {
    const std::string* path;
    std::size_t firstPiece;
    std::size_t pieceCount;
  };
  std::vector<Request> requests;
  FoldedComponents components;
  for (const std::string& path : paths) {
    const std::optional<std::string_view> relative = relativeToRoot(path, root);
    if (!relative) continue;
    const std::size_t firstPiece = components.count();
    const std::size_t pieceCount = components.append(*relative);
    requests.push_back({&path, firstPiece, pieceCount});
  }
  const std::vector<std::string_view> allPieces = components.views();
  auto piecesOf = [&](const Request& r) {
    return std::span<const std::string_view>(allPieces.data() + r.firstPiece, r.pieceCount);
  };

  std::vector<std::span<const std::string_view>> walkLists;
  std::vector<const Request*> walked;
  for (const Request& r : requests) {
    const std::span<const std::string_view> pieces = piecesOf(r);
    if (pieces.empty()) {
      result.emplace(*r.path, 0);
      continue;
    }
    if (!dirCache.empty()) {
      if (auto it = dirCache.find(*r.path); it != dirCache.end() && isDir(it->second, pieces)) {
        result.emplace(*r.path, it->second);
        continue;
      }
    }
    walkLists.push_back(pieces);
    walked.push_back(&r);
  }
  std::vector<KeyWalk> outcomes(walkLists.size());
  if (useEntryPass(walkLists.size())) {
    walkEntries(walkLists, outcomes);
  } else if (!walkLists.empty()) {
    updateDirKeys();
    walkDirKeys(walkLists, outcomes);
  }
  for (std::size_t k = 0; k < walked.size(); ++k) {
    const KeyWalk& walk = outcomes[k];
    const std::string& path = *walked[k]->path;
    if (walk.outcome == WalkOutcome::found) {
      result.emplace(path, walk.id);
    } else if (walk.outcome == WalkOutcome::ambiguous) {
      const std::span<const std::string_view> pieces = walkLists[k];
      wantedLengths.insert(pieces.back().size());
      pending[std::string(pieces.back())].push_back(
          Pending{&path, std::vector<std::string>(pieces.begin(), pieces.end())});
    }
  }
  if (pending.empty()) return result;

  // Exact scan: one pass over the entries for every undecided path; the
  // lowest matching id wins.
  std::string lowered;
  const std::int64_t total = count();
  for (std::int64_t e = 1; e < total; ++e) {
    if ((flags[e] & (dirFlag | deletedFlag)) != dirFlag) continue;
    const std::string_view folded = internedFoldedName(nameId[e]);
    if (!wantedLengths.contains(folded.size())) continue;
    lowered.assign(folded);
    for (char& c : lowered) c = static_cast<char>(lowerASCII(static_cast<unsigned char>(c)));
    auto it = pending.find(std::string_view(lowered));
    if (it == pending.end()) continue;
    for (const Pending& p : it->second) {
      if (result.contains(*p.path)) continue;
      std::int32_t current = parent[e];
      bool matches = true;
      for (std::size_t k = p.pieces.size() - 1; k-- > 0;) {
        // Every ancestor must be a live folder: a live entry appended below a
        // tombstoned folder names nothing that exists.
        if (current <= 0 || (flags[current] & deletedFlag) || !foldedNameEquals(nameId[current], p.pieces[k])) {
          matches = false;
          break;
        }
        current = parent[current];
      }
      if (matches && current == 0) result.emplace(*p.path, static_cast<std::int32_t>(e));
    }
  }

  for (const auto& [path, id] : result) dirCache.insert_or_assign(path, id);
  return result;
}

std::unordered_map<std::string, std::int32_t> FileIndex::lookupPaths(std::span<const std::string> paths) {
  lock.assertHeld();
  struct Wanted {
    const std::string* path;
    std::string_view name;
  };
  std::unordered_map<std::string, std::vector<Wanted>> groups;
  for (const std::string& path : paths) {
    const auto [parentPath, last] = splitLast(path);
    if (parentPath.empty() || parentPath == std::string_view(path)) continue;
    groups[std::string(parentPath)].push_back({&path, last});
  }
  std::unordered_map<std::string, std::int32_t> result;
  if (groups.empty()) return result;

  std::vector<std::string> parents;
  parents.reserve(groups.size());
  for (const auto& [parentPath, wanted] : groups) parents.push_back(parentPath);
  const auto folders = lookupDirs(parents);
  std::vector<std::int32_t> folderIds;
  folderIds.reserve(folders.size());
  for (const auto& [parentPath, id] : folders) folderIds.push_back(id);
  const auto kids = children(folderIds);

  std::unordered_map<std::string, std::int32_t> byName;
  for (const auto& [parentPath, id] : folders) {
    auto childList = kids.find(id);
    if (childList == kids.end()) continue;
    byName.clear();
    for (std::int32_t child : childList->second) byName.insert_or_assign(comparisonKey(nameBytes(child)), child);
    for (const Wanted& w : groups[parentPath]) {
      if (auto hit = byName.find(comparisonKey(w.name)); hit != byName.end()) result.emplace(*w.path, hit->second);
    }
  }
  return result;
}

std::unordered_map<std::int32_t, std::vector<std::int32_t>> FileIndex::children(
    std::span<const std::int32_t> folders) const {
  lock.assertHeld();
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> result;
  if (folders.empty()) return result;
  const std::int64_t total = count();
  std::vector<bool> marked(static_cast<std::size_t>(total), false);
  std::int64_t smallest = total;
  for (std::int32_t id : folders) {
    assert(id >= 0 && id < total);
    if (id < 0 || id >= total) continue;
    marked[id] = true;
    smallest = std::min<std::int64_t>(smallest, id);
  }
  const std::int32_t* parents = parent.data();
  const std::uint8_t* f = flags.data();
  for (std::int64_t j = smallest + 1; j < total; ++j) {
    const std::int32_t p = parents[j];
    if (p >= 0 && marked[p] && !(f[j] & deletedFlag)) result[p].push_back(static_cast<std::int32_t>(j));
  }
  return result;
}

}  // namespace sorvenix::core
