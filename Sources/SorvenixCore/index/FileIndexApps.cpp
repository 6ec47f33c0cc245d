// Installed applications of an index: their places, the cache (InstalledApps) and their paths.

#include <algorithm>

#include "SorvenixCore/base/Ascii.hpp"
#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

bool contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

AppPlaces FileIndex::appPlaces() {
  lock.assertHeld();
  AppPlaces places;
  const auto dirs = lookupDirs(appLocations);
  for (const std::string& location : appLocations) {
    if (auto it = dirs.find(location); it != dirs.end() && !contains(places.folders, it->second)) {
      places.folders.push_back(it->second);
    }
  }
  const auto paths = lookupPaths(appExtras);
  for (const std::string& extra : appExtras) {
    if (auto it = paths.find(extra); it != paths.end() && !contains(places.extras, it->second)) {
      places.extras.push_back(it->second);
    }
  }
  places.suffix = loweredASCII(appSuffix);
  return places;
}

const AppCache& FileIndex::installedApps() {
  lock.assertHeld();
  return apps.update(makeEntryView(), {appLocations, appExtras, appSuffix},
                     [this] { return appPlaces(); });
}

std::vector<std::string> FileIndex::installedAppPaths() {
  lock.assertHeld();
  std::vector<std::string> paths;
  for (const std::int32_t id : installedApps().apps) {
    if (!(flags[id] & deletedFlag)) paths.push_back(path(id));
  }
  return paths;
}

}  // namespace sorvenix::core
