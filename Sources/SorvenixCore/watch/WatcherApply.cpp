// Applying a sorted batch to the index, with the index lock held: deep
// rescans, changed folders and item checks.
#include <unordered_set>

#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core {

namespace {

bool isDeleted(const FileIndex& index, std::int32_t id) { return (index.flags[id] & FileIndex::deletedFlag) != 0; }

// The live folder child of `folder` whose name is exactly `name`, or -1.
std::int32_t exactChildFolder(FileIndex& index, std::int32_t folder, std::string_view name) {
  const std::int32_t ids[] = {folder};
  const auto children = index.children(ids);
  const auto found = children.find(folder);
  if (found == children.end()) return -1;
  for (std::int32_t c : found->second) {
    if ((index.flags[c] & FileIndex::dirFlag) && index.nameBytes(c) == name) return c;
  }
  return -1;
}

// The live folder at exactly this path, found name by name; nullopt when
// there is none.
std::optional<std::int32_t> exactFolder(FileIndex& index, const std::string& path) {
  const std::string& root = index.root;
  std::string_view rest;
  if (path == root) return 0;
  if (root == "/") {
    rest = std::string_view(path).substr(1);
  } else if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
    rest = std::string_view(path).substr(root.size() + 1);
  } else {
    return std::nullopt;
  }
  std::int32_t current = 0;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    current = exactChildFolder(index, current, rest.substr(0, slash));
    if (current < 0) return std::nullopt;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  return current;
}

}  // namespace

std::unordered_map<std::string, std::int32_t> Watcher::lookupExact(std::span<const std::string> paths) {
  auto found = index.lookupDirs(paths);
  // Path look-up compares folded names, as on a volume that ignores case;
  // here two folders may differ in case alone, and a listing compared with
  // the other one's entries would corrupt both. A folder found under a path
  // that is not its own byte for byte is looked for again, name by name.
  for (auto it = found.begin(); it != found.end();) {
    if (index.path(it->second) == it->first) {
      ++it;
    } else if (const auto exact = exactFolder(index, it->first)) {
      it->second = *exact;
      ++it;
    } else {
      it = found.erase(it);
    }
  }
  return found;
}

namespace {

std::optional<std::int32_t> idOf(const std::unordered_map<std::string, std::int32_t>& ids, const std::string& path) {
  const auto it = ids.find(path);
  return it == ids.end() ? std::nullopt : std::optional(it->second);
}

}  // namespace

// The children of the folders a batch compares: one pass over the entries
// for every folder without a cached state, fresh ones for folders changed
// earlier in the batch.
class Watcher::BatchChildren {
 public:
  BatchChildren(Watcher& watcher, std::vector<std::int32_t> wanted)
      : watcher_(watcher),
        fetched_(wanted.begin(), wanted.end()),
        children_(wanted.empty() ? std::unordered_map<std::int32_t, std::vector<std::int32_t>>()
                                 : watcher.index.children(wanted)) {}

  // The folder's live children, ascending.
  std::vector<std::int32_t> live(std::int32_t id) const {
    if (!changedNow_.contains(id)) {
      const auto it = children_.find(id);
      if (it != children_.end()) return it->second;
      if (fetched_.contains(id)) return {};
    }
    const std::int32_t ids[] = {id};
    auto fresh = watcher_.index.children(ids);
    const auto it = fresh.find(id);
    return it == fresh.end() ? std::vector<std::int32_t>() : std::move(it->second);
  }

  // The folder's children map: its cached state's, else one built now
  // (valid until the next call); none when two live children share a hash.
  const ChildMap* existingMap(std::int32_t id) {
    if (const auto state = watcher_.dirStates_.find(id); state != watcher_.dirStates_.end()) {
      return &state->second.children;
    }
    built_ = watcher_.childMap(live(id));
    return built_ ? &*built_ : nullptr;
  }

  // The folder changed in this batch: the children of the pass are out of date.
  void changed(std::int32_t id) { changedNow_.insert(id); }

 private:
  Watcher& watcher_;
  const std::unordered_set<std::int32_t> fetched_;
  const std::unordered_map<std::int32_t, std::vector<std::int32_t>> children_;
  std::unordered_set<std::int32_t> changedNow_;
  std::optional<ChildMap> built_;
};

Watcher::FolderIds Watcher::lookUpBatch(const std::set<std::string>& deep, const std::vector<Listing>& listings,
                                        const Probes& probes) {
  std::vector<std::string> paths;
  paths.reserve(deep.size() + listings.size() + probes.size());
  paths.insert(paths.end(), deep.begin(), deep.end());
  for (const Listing& l : listings) paths.push_back(l.path);
  for (const auto& [parent, pairs] : probes) paths.push_back(parent);
  return paths.empty() ? FolderIds() : lookupExact(paths);
}

void Watcher::rescanDeep(const std::set<std::string>& deep, const FolderIds& ids, Outcome& outcome) {
  // Deep folders keep their own entry and are listed again from scratch.
  for (const std::string& path : deep) {
    if (const auto d = idOf(ids, path)) {
      const std::int32_t folder[] = {*d};
      index.markDeleted(folder, false);
      outcome.jobs.push_back({path, *d});
    }
  }
  if (!dirStatesLayout_.renew(index.layoutVersion) || !deep.empty()) clearStates();
}

std::vector<Watcher::Changed> Watcher::changedListings(const std::vector<Listing>& listings, const FolderIds& ids,
                                                       Outcome& outcome) {
  std::vector<Changed> changed;
  for (const Listing& l : listings) {
    const auto id = idOf(ids, l.path);
    if (!id || isDeleted(index, *id)) continue;
    const auto state = dirStates_.find(*id);
    if (state != dirStates_.end() && state->second.fingerprint && *state->second.fingerprint == l.fingerprint) {
      ++outcome.skipped;
      continue;
    }
    changed.push_back({&l, *id});
  }
  return changed;
}

void Watcher::applyListings(const std::vector<Changed>& changed, BatchChildren& children, Outcome& outcome) {
  for (const Changed& c : changed) {
    if (isDeleted(index, c.id)) continue;
    const Listing& l = *c.listing;
    if (const ChildMap* existing = children.existingMap(c.id)) {
      outcome.touched += diff(c.id, l.path, *existing, l, outcome.jobs);
    } else {
      dirStates_.erase(c.id);
      outcome.touched += diffByName(c.id, l.path, children.live(c.id), l.names, outcome.jobs);
    }
    children.changed(c.id);
  }
}

void Watcher::applyProbes(const Probes& probes, const FolderIds& ids, BatchChildren& children, DirReader& reader,
                          Outcome& outcome) {
  NameBatch listing;
  for (const auto& [parent, pairs] : probes) {
    const auto id = idOf(ids, parent);
    if (!id || isDeleted(index, *id)) continue;
    if (const ChildMap* existing = children.existingMap(*id)) {
      outcome.touched += apply(pairs, *id, parent, *existing, outcome.jobs);
    } else {
      // Rare: two children share a hash. The folder is read under the lock
      // and compared by name; unreadable, its items wait for a later batch.
      if (const std::int32_t error = reader.read(parent, listing); error != 0) {
        if (DirReader::isVanished(error)) outcome.vanished.push_back(parent);
        continue;
      }
      dirStates_.erase(*id);
      outcome.touched += diffByName(*id, parent, children.live(*id), listing, outcome.jobs);
    }
    children.changed(*id);
  }
}

Watcher::Outcome Watcher::applyLocked(const std::set<std::string>& deep, std::vector<Listing>& listings,
                                      const Probes& probes, DirReader& reader) {
  index.lock.assertHeld();
  Outcome outcome;
  const FolderIds ids = lookUpBatch(deep, listings, probes);
  outcome.lookedUp = Clock::now();
  rescanDeep(deep, ids, outcome);
  const std::vector<Changed> changed = changedListings(listings, ids, outcome);

  // One pass over the entries finds the children of every folder to compare
  // that has no cached state.
  std::vector<std::int32_t> wanted;
  for (const Changed& c : changed) {
    if (!dirStates_.contains(c.id)) wanted.push_back(c.id);
  }
  for (const auto& [parent, pairs] : probes) {
    const auto id = idOf(ids, parent);
    if (id && !dirStates_.contains(*id)) wanted.push_back(*id);
  }
  BatchChildren children(*this, std::move(wanted));
  outcome.gotChildren = Clock::now();

  applyListings(changed, children, outcome);
  applyProbes(probes, ids, children, reader, outcome);
  return outcome;
}

}  // namespace sorvenix::core
