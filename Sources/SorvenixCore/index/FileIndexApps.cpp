// Installed applications: the incremental application cache of an index.

#include <algorithm>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::core {

namespace {

// The name ends in the suffix (ASCII letters in either case) and is longer.
// Requires: suffix in lower case.
bool endsInSuffix(std::string_view name, std::string_view suffix) {
  if (suffix.empty() || name.size() <= suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    const char c = tail[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c) != suffix[i]) return false;
  }
  return true;
}

bool contains(const std::vector<std::int32_t>& ids, std::int32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string lowered(std::string s) {
  for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  return s;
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
  places.suffix = lowered(appSuffix);
  return places;
}

const AppCache& FileIndex::installedApps() {
  lock.assertHeld();
  AppCache* cache = appCache ? &*appCache : nullptr;
  if (cache && cache->layout == layoutVersion && cache->locations == appLocations && cache->extras == appExtras &&
      cache->places.suffix == lowered(appSuffix) && cache->covered <= count()) {
    if (cache->covered < count()) {
      extend(*cache);
    } else {
      const bool lostOne = std::any_of(cache->apps.begin(), cache->apps.end(),
                                       [&](std::int32_t id) { return (flags[id] & deletedFlag) != 0; });
      if (lostOne) extend(*cache);
    }
    return *cache;
  }

  AppCache fresh;
  fresh.layout = layoutVersion;
  fresh.locations = appLocations;
  fresh.extras = appExtras;
  fresh.places = appPlaces();
  extend(fresh);
  // Single applications count wherever they lie; added only when the cache is built.
  for (const std::int32_t id : fresh.places.extras) {
    if (id >= count() || fresh.state[static_cast<std::size_t>(id)] == AppCache::installed) continue;
    fresh.state[static_cast<std::size_t>(id)] = AppCache::installed;
    fresh.apps.push_back(id);
  }
  appCache = std::move(fresh);
  return *appCache;
}

std::vector<std::string> FileIndex::installedAppPaths() {
  lock.assertHeld();
  std::vector<std::string> paths;
  for (const std::int32_t id : installedApps().apps) {
    if (!(flags[id] & deletedFlag)) paths.push_back(path(id));
  }
  return paths;
}

void FileIndex::extend(AppCache& cache) const {
  const std::int64_t n = count();
  cache.state.resize(static_cast<std::size_t>(n), AppCache::outside);
  if (cache.covered == 0) {
    for (const std::int32_t id : cache.places.folders) {
      if (id < n) cache.state[static_cast<std::size_t>(id)] = AppCache::folder;
    }
  }
  // Entries come after their folders: nothing before the first application
  // folder lies below one, and without one nothing does.
  const auto& folders = cache.places.folders;
  const std::int64_t firstBelow = folders.empty() ? n : *std::min_element(folders.begin(), folders.end()) + 1;
  for (std::int64_t i = std::max({cache.covered, firstBelow, std::int64_t{1}}); i < n; ++i) {
    const std::uint8_t f = flags[i];
    if (f & deletedFlag) continue;
    const std::int32_t p = parent[i];
    if (p < 0 || cache.state[static_cast<std::size_t>(p)] != AppCache::folder) continue;
    if (endsInSuffix(internedFoldedName(nameId[i]), cache.places.suffix)) {
      cache.state[static_cast<std::size_t>(i)] = AppCache::installed;
      cache.apps.push_back(static_cast<std::int32_t>(i));
    } else if (f & dirFlag) {
      cache.state[static_cast<std::size_t>(i)] = AppCache::folder;
    }
  }
  cache.covered = n;

  const auto gone = [&](std::int32_t id) { return (flags[id] & deletedFlag) != 0; };
  if (std::none_of(cache.apps.begin(), cache.apps.end(), gone)) return;
  for (const std::int32_t id : cache.apps) {
    if (gone(id)) cache.state[static_cast<std::size_t>(id)] = AppCache::outside;
  }
  cache.apps.erase(std::remove_if(cache.apps.begin(), cache.apps.end(), gone), cache.apps.end());
}

}  // namespace sorvenix::core
