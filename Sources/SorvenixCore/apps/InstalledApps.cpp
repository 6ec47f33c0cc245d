// The incremental application cache and the application keys of an index.
#include "SorvenixCore/apps/InstalledApps.hpp"

#include <algorithm>
#include <array>
#include <cassert>

#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

namespace {

bool fits(const AppCache& cache, const EntryView& entries, const InstalledApps::Settings& settings) {
  return cache.layout.fits(entries.layoutVersion) && cache.locations == settings.locations &&
         cache.extras == settings.extras && cache.places.suffix == loweredASCII(settings.suffix) &&
         cache.covered <= entries.count();
}

// One bit per folder of the cache (by the low bits of its id), so that a
// pass over the parents reads nothing else of the entries that lie outside
// the application folders. Sibling folders have neighbouring ids and so
// bits of their own.
class FolderBits {
 public:
  void add(std::int32_t id) { bits_[slot(id) >> 6] |= std::uint64_t{1} << (slot(id) & 63); }
  bool mayHold(std::int32_t id) const { return (bits_[slot(id) >> 6] >> (slot(id) & 63)) & 1; }

 private:
  static std::uint32_t slot(std::int32_t id) { return static_cast<std::uint32_t>(id) & 4095; }
  std::array<std::uint64_t, 64> bits_{};
};

// Examines the entries from..<count whose parent is a folder of the cache:
// an application, a plain folder below one (a new folder of the cache), or
// neither. With bits, only entries whose parent passes them are looked at
// (bits must hold every folder of the cache; new ones are added).
void examine(AppCache& cache, const EntryView& entries, std::int64_t from, FolderBits* bits) {
  const std::int64_t n = entries.count();
  const std::int32_t* parents = entries.parents.data();
  const std::uint8_t* flags = entries.names.flags.data();
  std::uint8_t* state = cache.state.data();
  for (std::int64_t i = std::max<std::int64_t>(from, 1); i < n; ++i) {
    const std::int32_t p = parents[i];
    if (p < 0 || (bits != nullptr && !bits->mayHold(p)) || state[p] != AppCache::folder) continue;
    const std::uint8_t f = flags[i];
    if (f & deletedFlag) continue;
    if (endsInLoweredASCII(entries.names.foldedName(entries.names.ids[i]), cache.places.suffix)) {
      state[i] = AppCache::installed;
      cache.apps.push_back(static_cast<std::int32_t>(i));
    } else if (f & dirFlag) {
      state[i] = AppCache::folder;
      if (bits != nullptr) bits->add(static_cast<std::int32_t>(i));
    }
  }
}

}  // namespace

bool InstalledApps::isCurrent(const EntryView& entries, const InstalledApps::Settings& settings) const {
  return cache_ && fits(*cache_, entries, settings) && cache_->covered == entries.count() &&
         cache_->tombstones == entries.tombstones;
}

bool InstalledApps::hasEveryKey(std::int64_t layoutVersion) const {
  return keysFor_ == cacheChanges_ && keysLayout_.fits(layoutVersion);
}

const AppCache& InstalledApps::cache() const {
  assert(cache_ && "the application cache was never brought up to date");
  static const AppCache kNone;
  return cache_ ? *cache_ : kNone;
}

const AppCache& InstalledApps::update(const EntryView& entries, const Settings& settings,
                                      const std::function<AppPlaces()>& findPlaces) {
  const auto count = entries.count();
  if (cache_ && fits(*cache_, entries, settings)) {
    if (cache_->covered == count && cache_->tombstones == entries.tombstones) return *cache_;
    const auto gone = [&](std::int32_t id) { return (entries.names.flags[id] & deletedFlag) != 0; };
    if (cache_->covered < count || std::any_of(cache_->apps.begin(), cache_->apps.end(), gone)) {
      extend(*cache_, entries);
      ++cacheChanges_;
    }
    cache_->tombstones = entries.tombstones;
    return *cache_;
  }

  AppCache fresh;
  fresh.layout.renew(entries.layoutVersion);
  fresh.locations = settings.locations;
  fresh.extras = settings.extras;
  fresh.places = findPlaces();
  build(fresh, entries);
  // Single applications count wherever they lie; added only when the cache is built.
  for (const std::int32_t id : fresh.places.extras) {
    if (id >= count || fresh.state[id] == AppCache::installed) continue;
    fresh.state[id] = AppCache::installed;
    fresh.apps.push_back(id);
  }
  fresh.tombstones = entries.tombstones;
  cache_ = std::move(fresh);
  ++cacheChanges_;
  return *cache_;
}

void InstalledApps::build(AppCache& cache, const EntryView& entries) {
  const auto n = entries.count();
  static_assert(AppCache::outside == 0);
  cache.state = Buffer<std::uint8_t>::zeroed(n);
  cache.covered = n;
  FolderBits bits;
  std::int64_t first = n;
  for (const std::int32_t id : cache.places.folders) {
    if (id >= n) continue;
    cache.state[id] = AppCache::folder;
    bits.add(id);
    first = std::min<std::int64_t>(first, id);
  }
  // Entries come after their folders: nothing before the first application
  // folder lies below one. The index keeps no table of a folder's children,
  // so one pass over the parents from there on finds them.
  examine(cache, entries, first + 1, &bits);
}

void InstalledApps::extend(AppCache& cache, const EntryView& entries) {
  const auto n = entries.count();
  const std::span<const std::uint8_t> flags = entries.names.flags;
  cache.state.appendZeroed(n - cache.state.count());
  examine(cache, entries, cache.covered, nullptr);
  cache.covered = n;

  const auto gone = [&](std::int32_t id) { return (flags[id] & deletedFlag) != 0; };
  if (std::none_of(cache.apps.begin(), cache.apps.end(), gone)) return;
  for (const std::int32_t id : cache.apps) {
    if (gone(id)) cache.state[id] = AppCache::outside;
  }
  cache.apps.erase(std::remove_if(cache.apps.begin(), cache.apps.end(), gone), cache.apps.end());
}

const AppKeys& InstalledApps::keys(std::int32_t ofApp, std::int64_t layoutVersion,
                                   const std::function<AppKeys()>& make) {
  if (!keysLayout_.renew(layoutVersion)) forgetKeys();
  if (const auto it = keys_.find(ofApp); it != keys_.end()) return it->second;
  return keys_.emplace(ofApp, make()).first->second;
}

void InstalledApps::makeEveryKey(std::int64_t layoutVersion, const std::function<AppKeys(std::int32_t)>& make) {
  if (hasEveryKey(layoutVersion) || !cache_) return;
  if (!keysLayout_.renew(layoutVersion)) forgetKeys();
  for (const std::int32_t id : cache_->apps) keys(id, layoutVersion, [&] { return make(id); });
  keysFor_ = cacheChanges_;
}

const AppKeys* InstalledApps::keysOf(std::int32_t ofApp, std::int64_t layoutVersion) const {
  if (!keysLayout_.fits(layoutVersion)) return nullptr;
  const auto it = keys_.find(ofApp);
  return it == keys_.end() ? nullptr : &it->second;
}

}  // namespace sorvenix::core
