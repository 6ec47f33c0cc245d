// Comparing one folder with its entries in the index: name hashes,
// fingerprints, the folder-state cache, and the three comparisons (by hash,
// by name, and item by item).
#include <boost/unordered/unordered_flat_set.hpp>

#include <unordered_map>

#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core {

namespace {

bool isDirEntry(const FileIndex& index, std::int32_t id) { return (index.flags[id] & FileIndex::dirFlag) != 0; }

bool tombstoned(const FileIndex& index, std::int32_t id) { return (index.flags[id] & FileIndex::deletedFlag) != 0; }

// Copies entry i of a listing into a batch of additions, with its stored
// folded form, so that no name is folded twice. `cursor` walks the
// listing's folded forms, which are in position order.
void copyEntry(const NameBatch& from, std::int64_t i, std::string_view name, std::size_t& cursor, NameBatch& to) {
  const auto& folded = from.unicodeFolded;
  while (cursor < folded.size() && folded[cursor].position < i) ++cursor;
  if (cursor < folded.size() && folded[cursor].position == i) {
    to.unicodeFolded.push_back({to.count(), folded[cursor].bytes});
  }
  to.names.insert(to.names.end(), name.begin(), name.end());
  to.names.push_back(0);
  to.isDir.push_back(from.isDir[static_cast<std::size_t>(i)]);
  to.isMount.push_back(from.isMount[static_cast<std::size_t>(i)]);
}

}  // namespace

std::uint64_t Watcher::nameHash(std::string_view name, bool isDir) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : name) h = (h ^ b) * 0x100000001b3ull;
  if (isDir) h ^= 0x9e3779b97f4a7c15ull;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

Watcher::ListingHashes Watcher::hashes(const NameBatch& batch) {
  ListingHashes result;
  result.hashes.reserve(static_cast<std::size_t>(batch.count()));
  Fingerprint& fp = result.fingerprint;
  batch.forEach([&](std::int64_t i, std::string_view name) {
    const std::uint64_t h = nameHash(name, batch.isDir[static_cast<std::size_t>(i)] != 0);
    result.hashes.push_back(h);
    fp.count += 1;
    fp.sum += h;
    fp.xorSum ^= h;
  });
  return result;
}

std::optional<Watcher::ChildMap> Watcher::childMap(std::span<const std::int32_t> children) const {
  ChildMap map;
  map.reserve(children.size());
  for (std::int32_t c : children) {
    if (tombstoned(index, c)) continue;
    if (!map.emplace(nameHash(index.nameBytes(c), isDirEntry(index, c)), c).second) return std::nullopt;
  }
  return map;
}

bool Watcher::nameEquals(std::int32_t id, std::string_view name) const { return index.nameBytes(id) == name; }

std::int64_t Watcher::diff(std::int32_t dir, const std::string& path, const ChildMap& existing, const Listing& listing,
                           std::vector<Scanner::Job>& newDirs) {
  const NameBatch& names = listing.names;
  // `kept` holds the children matched so far; an existing child counts as
  // still unmatched while its hash is not in it.
  ChildMap kept;
  kept.reserve(static_cast<std::size_t>(names.count()));
  NameBatch additions;
  std::vector<std::uint64_t> addedHashes;
  std::size_t cursor = 0;
  names.forEach([&](std::int64_t i, std::string_view name) {
    const std::uint64_t h = listing.hashes[static_cast<std::size_t>(i)];
    if (auto e = existing.find(h); e != existing.end() && !kept.contains(h)) {
      const std::int32_t c = e->second;
      if (isDirEntry(index, c) == (names.isDir[static_cast<std::size_t>(i)] != 0) && nameEquals(c, name)) {
        kept.emplace(h, c);
        return;
      }
    }
    copyEntry(names, i, name, cursor, additions);
    addedHashes.push_back(h);
  });

  // Removed, moved away, or replaced by an entry of the other kind or other
  // bytes.
  std::vector<std::int32_t> gone;
  for (const auto& [h, c] : existing) {
    if (!kept.contains(h)) gone.push_back(c);
  }
  if (!gone.empty()) {
    index.markDeleted(gone, true);
    removeStates(gone);
  }

  bool collided = false;
  if (additions.count() > 0) {
    const std::int32_t first = appendAdditions(dir, path, additions, newDirs);
    for (std::size_t k = 0; k < addedHashes.size(); ++k) {
      if (!kept.insert_or_assign(addedHashes[k], first + static_cast<std::int32_t>(k)).second) collided = true;
    }
  }
  const std::int64_t changes = static_cast<std::int64_t>(gone.size()) + additions.count();
  storeState(dir, listing.fingerprint, std::move(kept), collided);
  return changes;
}

std::int64_t Watcher::diffByName(std::int32_t dir, const std::string& path, std::span<const std::int32_t> children,
                                 const NameBatch& listing, std::vector<Scanner::Job>& newDirs) {
  // Views into the names pool: valid until the additions are appended.
  std::unordered_map<std::string_view, std::int32_t> byName;
  byName.reserve(children.size());
  // Two live children of one name cannot both be on disk: the later one
  // stands for the name and the earlier one goes, or it would stay live for
  // good beside it.
  std::vector<std::int32_t> gone;
  for (std::int32_t c : children) {
    if (tombstoned(index, c)) continue;
    const auto [it, added] = byName.try_emplace(index.nameBytes(c), c);
    if (!added) {
      gone.push_back(it->second);
      it->second = c;
    }
  }
  NameBatch additions;
  std::size_t cursor = 0;
  listing.forEach([&](std::int64_t i, std::string_view name) {
    if (auto it = byName.find(name);
        it != byName.end() && isDirEntry(index, it->second) == (listing.isDir[static_cast<std::size_t>(i)] != 0)) {
      byName.erase(it);
      return;
    }
    copyEntry(listing, i, name, cursor, additions);
  });
  for (const auto& [name, c] : byName) gone.push_back(c);
  if (!gone.empty()) index.markDeleted(gone, true);
  if (additions.count() > 0) appendAdditions(dir, path, additions, newDirs);
  return static_cast<std::int64_t>(gone.size()) + additions.count();
}

std::int64_t Watcher::apply(const std::vector<ProbePair>& pairs, std::int32_t dir, const std::string& path,
                            const ChildMap& existing, std::vector<Scanner::Job>& newDirs) {
  using Kind = DirReader::Probe::Kind;
  ChildMap working = existing;
  std::vector<std::int32_t> removals;
  NameBatch additions;
  std::vector<std::uint64_t> addedHashes;
  boost::unordered_flat_set<std::uint64_t, PreHashed> added;

  // Takes the child of hash h out of the map when its name is `name`.
  auto takeOut = [&](std::uint64_t h, std::string_view name) {
    auto w = working.find(h);
    if (w == working.end() || !nameEquals(w->second, name)) return false;
    removals.push_back(w->second);
    working.erase(w);
    return true;
  };

  for (const ProbePair& pair : pairs) {
    const DirReader::Probe& probe = pair.probe;
    if (probe.kind == Kind::unknown) continue;
    const bool present = probe.kind == Kind::present;
    // The event's name decides what is removed...
    for (const bool kind : {false, true}) {
      const std::uint64_t h = nameHash(pair.event, kind);
      if (present && probe.name == pair.event && probe.isDir == kind) {
        continue;  // the child, if any, is still right
      }
      takeOut(h, pair.event);
    }
    if (!present) continue;
    // ...the stored name decides what is added. An entry of the other kind
    // under that name has changed kind.
    takeOut(nameHash(probe.name, !probe.isDir), probe.name);
    const std::uint64_t h = nameHash(probe.name, probe.isDir);
    if (auto w = working.find(h); w != working.end() && nameEquals(w->second, probe.name)) continue;
    if (!added.insert(h).second) continue;
    additions.add(probe.name, probe.isDir, probe.isMount);
    addedHashes.push_back(h);
  }

  if (!removals.empty()) {
    index.markDeleted(removals, true);
    removeStates(removals);
  }
  if (additions.count() > 0) {
    const std::int32_t first = appendAdditions(dir, path, additions, newDirs);
    for (std::size_t k = 0; k < addedHashes.size(); ++k) {
      working.insert_or_assign(addedHashes[k], first + static_cast<std::int32_t>(k));
    }
  }
  const std::int64_t changes = static_cast<std::int64_t>(removals.size()) + additions.count();
  storeState(dir, std::nullopt, std::move(working), false);
  return changes;
}

std::int32_t Watcher::appendAdditions(std::int32_t dir, const std::string& path, const NameBatch& additions,
                                      std::vector<Scanner::Job>& newDirs) {
  const std::int32_t first = index.append(additions, dir);
  additions.forEach([&](std::int64_t k, std::string_view name) {
    const auto i = static_cast<std::size_t>(k);
    // Raw bytes: a folder whose name is not UTF-8 is scanned like any other.
    if (additions.isDir[i] && !additions.isMount[i]) {
      newDirs.push_back({Scanner::join(path, name), first + static_cast<std::int32_t>(k)});
    }
  });
  return first;
}

void Watcher::storeState(std::int32_t dir, std::optional<Fingerprint> fingerprint, ChildMap children, bool collided) {
  const auto previous = dirStates_.find(dir);
  const std::int64_t previousSize =
      previous == dirStates_.end() ? 0 : static_cast<std::int64_t>(previous->second.children.size());
  cachedChildren_ += static_cast<std::int64_t>(children.size()) - previousSize;
  if (collided) {
    // Two children with one hash: this folder is compared by name until a
    // comparison by hash succeeds again.
    if (previous != dirStates_.end()) dirStates_.erase(previous);
  } else if (previous != dirStates_.end()) {
    previous->second = DirState{fingerprint, std::move(children)};
  } else {
    dirStates_.emplace(dir, DirState{fingerprint, std::move(children)});
  }
  if (cachedChildren_ > maxCachedChildren_) clearStates();
}

void Watcher::removeStates(std::span<const std::int32_t> ids) {
  if (dirStates_.empty()) return;
  for (std::int32_t id : ids) dirStates_.erase(id);
}

void Watcher::clearStates() {
  dirStates_.clear();
  cachedChildren_ = 0;
}

}  // namespace sorvenix::core
