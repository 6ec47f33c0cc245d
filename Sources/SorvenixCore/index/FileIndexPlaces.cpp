// Out-of-the-way places: finding the far and near roots and classifying the
// entries of an index.
#include <algorithm>
#include <cassert>

#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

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

bool holds(const std::vector<std::int32_t>& ids, std::int64_t id) {
  return std::binary_search(ids.begin(), ids.end(), id);
}

}  // namespace

void FileIndex::preparePlaces() {
  lock.assertHeld();
  if (!places.layout.fits(layoutVersion)) {
    places = Places{};
    places.layout.renew(layoutVersion);
    std::string home = platform::paths::home();
    if (home.ends_with('/')) home.pop_back();  // "~/x" with home "/" is "/x"
    const std::vector<std::string> far = expandHome(farFolders, home);
    const std::vector<std::string> near = expandHome(nearFolders, home);
    std::vector<std::string> all = far;
    all.insert(all.end(), near.begin(), near.end());
    const auto found = lookupDirs(all);
    auto collect = [&found](const std::vector<std::string>& paths, std::vector<std::int32_t>& into) {
      for (const std::string& path : paths) {
        if (auto it = found.find(path); it != found.end() && it->second > 0) into.push_back(it->second);
      }
    };
    collect(far, places.farRoots);
    collect(near, places.nearRoots);
    std::vector<std::string> applications;
    for (std::size_t i = 0; i < nearFolders.size(); ++i) {
      if (nearFolders[i].ends_with(".app")) applications.push_back(near[i]);
    }
    if (!applications.empty()) {
      for (const auto& [path, id] : lookupPaths(applications)) places.nearRoots.push_back(id);
    }
    sortDistinct(places.farRoots);
    sortDistinct(places.nearRoots);
  }

  // Room for the entries and names appended since; they read as unclassified.
  if (places.place.count() < count()) places.place.appendZeroed(count() - places.place.count());
  if (places.nameKind.count() < nameCount()) places.nameKind.appendZeroed(nameCount() - places.nameKind.count());
  places.place[0] = Places::inTheWay;
}

std::uint8_t FileIndex::placeKindOfName(std::uint32_t name) {
  std::uint8_t& kind = places.nameKind[name];
  if (kind == 0) kind = Places::kind(internedName(name));
  return kind;
}

bool FileIndex::classifiedOutOfTheWay(std::int32_t id) {
  std::uint8_t* place = places.place.data();
  if (place[id] != 0) return place[id] == Places::outOfTheWay;
  // Entry 0 is classified, and every parent id is below its child's.
  std::vector<std::int32_t>& climb = places.climb;
  climb.clear();
  for (std::int32_t k = id; place[k] == 0; k = parent[k]) climb.push_back(k);
  for (auto k = climb.rbegin(); k != climb.rend(); ++k) {
    const std::int32_t p = parent[*k];
    bool far = false;
    if (holds(places.nearRoots, *k)) {
      far = false;
    } else if (holds(places.farRoots, *k)) {
      far = true;
    } else if (p >= 1 && (place[p] == Places::outOfTheWay || placeKindOfName(nameId[p]) == Places::packageKind)) {
      far = true;
    } else {
      far = placeKindOfName(nameId[*k]) == Places::outOfTheWayKind;
    }
    place[*k] = far ? Places::outOfTheWay : Places::inTheWay;
  }
  return place[id] == Places::outOfTheWay;
}

bool FileIndex::isOutOfTheWay(std::int32_t id) {
  assert(id >= 0 && id < count());
  preparePlaces();
  return classifiedOutOfTheWay(id);
}

}  // namespace sorvenix::core
