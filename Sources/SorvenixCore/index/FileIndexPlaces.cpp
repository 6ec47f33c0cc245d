// Out-of-the-way places: finding the far and near roots and classifying the
// entries of an index.
#include <algorithm>
#include <cassert>
#include <utility>

#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// Replaces a leading "~" with home: "~/x" with home "/home/u" gives "/home/u/x". Output positions
// match input positions, which preparePlaces relies on.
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

}  // namespace

// Finds the far and near roots again only when the layout version has changed since they were last
// found. Needs the lock held, since it rewrites the cached places.
void FileIndex::preparePlaces() {
  lock.assertHeld();
  if (!places.layout.fits(layoutVersion)) {
    places = Places{};
    places.layout.renew(layoutVersion);
    std::string home = platform::paths::home();
    if (home.ends_with('/')) home.pop_back();  // "~/x" with home "/" is "/x"
    const std::vector<std::string> far = expandHome(farFolders, home);
    const std::vector<std::string> near = expandHome(nearFolders, home);
    // Both lists go into one look-up; collect then sorts the hits back into far and near.
    std::vector<std::string> all = far;
    all.insert(all.end(), near.begin(), near.end());
    const auto found = lookupDirs(all);
    auto collect = [&found](const std::vector<std::string>& paths, std::vector<std::int32_t>& into) {
      for (const std::string& path : paths) {
        // Paths that were not found are skipped, and so is id 0, the index root.
        if (auto it = found.find(path); it != found.end() && it->second > 0) into.push_back(it->second);
      }
    };
    collect(far, places.farRoots);
    collect(near, places.nearRoots);
    std::vector<std::string> applications;
    for (std::size_t i = 0; i < nearFolders.size(); ++i) {
      // The suffix is tested on the configured path, and the expanded one at the same position is
      // looked up.
      if (nearFolders[i].ends_with(".app")) applications.push_back(near[i]);
    }
    if (!applications.empty()) {
      // lookupPaths matches a live entry by name within its parent folder, where lookupDirs looks
      // up folders. A path found by both adds its id twice, which sortDistinct removes.
      for (const auto& [path, id] : lookupPaths(applications)) places.nearRoots.push_back(id);
    }
    sortDistinct(places.farRoots);
    sortDistinct(places.nearRoots);
  }
  // Runs on every call, even when the roots are kept, so the room follows the current entry count.
  places.makeRoom(count());
}

bool FileIndex::isOutOfTheWay(std::int32_t id) {
  preparePlaces();
  return std::as_const(*this).isOutOfTheWay(id);
}

// Cannot prepare the places itself, so preparePlaces must have run since the layout last changed.
bool FileIndex::isOutOfTheWay(std::int32_t id) const {
  lock.assertReadable();
  assert(id >= 0 && id < count());
  assert(places.layout.fits(layoutVersion) && "places not prepared");
  return places.isOutOfTheWay(id, makeEntryView());
}

}  // namespace sorvenix::core
