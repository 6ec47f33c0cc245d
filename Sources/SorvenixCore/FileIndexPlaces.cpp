// Out-of-the-way places: finding the far and near roots and classifying the
// entries of an index.
#include <algorithm>
#include <cassert>

#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// Keeps order and length, so out[i] belongs to paths[i], which the .app step in preparePlaces
// relies on.
std::vector<std::string> expandHome(const std::vector<std::string>& paths, const std::string& home) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    out.push_back(path.starts_with('~') ? home + path.substr(1) : path);
  }
  return out;
}

void sortDistinct(std::vector<std::int32_t>& ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

// Walks an ascending id list alongside an ascending pass over the entries.
class RootCursor {
 public:
  RootCursor(const std::vector<std::int32_t>& roots, std::int64_t first)
      : at_(std::lower_bound(roots.begin(), roots.end(), first)), end_(roots.end()) {}
  // Ids must be asked for in ascending order, because the cursor never moves back.
  bool contains(std::int64_t id) {
    while (at_ != end_ && *at_ < id) ++at_;
    return at_ != end_ && *at_ == id;
  }

 private:
  std::vector<std::int32_t>::const_iterator at_;
  std::vector<std::int32_t>::const_iterator end_;
};

}  // namespace

// Looks the root ids up again when the layout has changed, then classifies just the entries added
// since the last call.
void FileIndex::preparePlaces() {
  lock.assertHeld();
  if (places.layout != layoutVersion) {
    places = Places{};
    places.layout = layoutVersion;
    std::string home = platform::paths::home();
    if (home.ends_with('/')) home.pop_back();  // "~/x" with home "/" is "/x"
    const std::vector<std::string> far = expandHome(farFolders, home);
    const std::vector<std::string> near = expandHome(nearFolders, home);
    std::vector<std::string> all = far;
    all.insert(all.end(), near.begin(), near.end());
    const auto found = lookupDirs(all);
    auto collect = [&found](const std::vector<std::string>& paths, std::vector<std::int32_t>& into) {
      for (const std::string& path : paths) {
        // Skips paths that were not found and entry 0, which the classifying pass leaves out too.
        if (auto it = found.find(path); it != found.end() && it->second > 0) into.push_back(it->second);
      }
    };
    collect(far, places.farRoots);
    collect(near, places.nearRoots);
    std::vector<std::string> applications;
    // The suffix is tested on the configured path, but the expanded one is looked up. An id found
    // by both lookups is listed twice until sortDistinct runs.
    for (std::size_t i = 0; i < nearFolders.size(); ++i) {
      if (nearFolders[i].ends_with(".app")) applications.push_back(near[i]);
    }
    if (!applications.empty()) {
      for (const auto& [path, id] : lookupPaths(applications)) places.nearRoots.push_back(id);
    }
    sortDistinct(places.farRoots);
    sortDistinct(places.nearRoots);
  }

  const std::int64_t n = count();
  if (places.covered >= n) return;
  places.far.resize(static_cast<std::size_t>(n), 0);
  places.nameKind.resize(static_cast<std::size_t>(nameCount()), 0);
  std::uint8_t* far = places.far.data();
  std::uint8_t* kinds = places.nameKind.data();
  const std::uint32_t* names = nameId.data();
  const std::int32_t* parents = parent.data();
  auto kindOf = [&](std::int64_t entry) {
    const std::uint32_t name = names[entry];
    // 0 means not worked out yet; entries that share a name share the cached kind.
    if (kinds[name] == 0) kinds[name] = Places::kind(internedName(name));
    return kinds[name];
  };
  const std::int64_t first = std::max<std::int64_t>(places.covered, 1);
  RootCursor nearRoot(places.nearRoots, first);
  RootCursor farRoot(places.farRoots, first);
  // Parents come before their children, so far[p] is final when k reads it. The near test comes
  // first, so a near root resets what it would inherit: with far root 5, its child 8 gets 1, a
  // near root 9 inside 8 gets 0, and a child of 9 inherits nothing from 5.
  for (std::int64_t k = first; k < n; ++k) {
    if (nearRoot.contains(k)) {
      far[k] = 0;
    } else if (farRoot.contains(k)) {
      // A package marks what lies directly inside it, and deeper entries inherit that through
      // far[p]; its kind alone does not mark the package itself.
      far[k] = 1;
    } else if (const std::int32_t p = parents[k]; p >= 1 && (far[p] || kindOf(p) == Places::packageKind)) {
      far[k] = 1;
    } else {
      far[k] = kindOf(k) == Places::outOfTheWayKind;
    }
  }
  places.covered = n;
}

// Catches up first, so id may be an entry added since the last call; the caller must hold the
// lock.
bool FileIndex::isOutOfTheWay(std::int32_t id) {
  assert(id >= 0 && id < count());
  preparePlaces();
  return places.far[id] != 0;
}

}  // namespace sorvenix::core
