// The incremental application cache and the application keys of an index.
#include "SorvenixCore/apps/InstalledApps.hpp"

#include <algorithm>

#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

bool fits(const AppCache& cache, const EntryView& entries, const InstalledApps::Settings& settings) {
  return cache.layout.fits(entries.layoutVersion) && cache.locations == settings.locations &&
         cache.extras == settings.extras && cache.places.suffix == loweredASCII(settings.suffix) &&
         cache.covered <= entries.count();
}

}  // namespace

const AppCache& InstalledApps::update(const EntryView& entries, const Settings& settings,
                                      const std::function<AppPlaces()>& findPlaces) {
  const auto count = entries.count();
  if (cache_ && fits(*cache_, entries, settings)) {
    const auto gone = [&](std::int32_t id) { return (entries.names.flags[id] & deletedFlag) != 0; };
    if (cache_->covered < count || std::any_of(cache_->apps.begin(), cache_->apps.end(), gone)) {
      extend(*cache_, entries);
    }
    return *cache_;
  }

  AppCache fresh;
  fresh.layout.renew(entries.layoutVersion);
  fresh.locations = settings.locations;
  fresh.extras = settings.extras;
  fresh.places = findPlaces();
  extend(fresh, entries);
  // Single applications count wherever they lie; added only when the cache is built.
  for (const std::int32_t id : fresh.places.extras) {
    if (id >= count || fresh.state[static_cast<std::size_t>(id)] == AppCache::installed) continue;
    fresh.state[static_cast<std::size_t>(id)] = AppCache::installed;
    fresh.apps.push_back(id);
  }
  cache_ = std::move(fresh);
  return *cache_;
}

void InstalledApps::extend(AppCache& cache, const EntryView& entries) {
  const auto n = entries.count();
  const std::span<const std::uint8_t> flags = entries.names.flags;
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
    const std::int32_t p = entries.parents[i];
    if (p < 0 || cache.state[static_cast<std::size_t>(p)] != AppCache::folder) continue;
    if (endsInLoweredASCII(entries.names.foldedName(entries.names.ids[i]), cache.places.suffix)) {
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

const AppKeys& InstalledApps::keys(std::int32_t ofApp, std::int64_t layoutVersion,
                                   const std::function<AppKeys()>& make) {
  if (!keysLayout_.renew(layoutVersion)) keys_.clear();
  if (const auto it = keys_.find(ofApp); it != keys_.end()) return it->second;
  return keys_.emplace(ofApp, make()).first->second;
}

}  // namespace sorvenix::core
