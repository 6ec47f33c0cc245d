// InstalledApps: an index's caches of its installed applications: which
// entries are applications (AppCache, extended as entries are appended) and
// the keys each application is matched by (AppKeys, built on first use).
//
// Ownership: a FileIndex owns one and passes its arrays and settings in on
// each call; the caches keep entry ids only, stamped with the layout they
// were built for, so a compaction makes them start over.
//
// Threads: none of its own; guarded by the index lock. The calls that
// change a cache need it held alone; the const ones read what the others
// left, under the lock held shared by any number of readers.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/apps/AppCache.hpp"
#include "SorvenixCore/apps/AppKeys.hpp"
#include "SorvenixCore/store/CacheStamp.hpp"
#include "SorvenixCore/store/Entries.hpp"

namespace sorvenix::core {

class InstalledApps {
 public:
  // The index's application settings.
  struct Settings {
    const std::vector<std::string>& locations;  // FileIndex::appLocations
    const std::vector<std::string>& extras;     // FileIndex::appExtras
    std::string_view suffix;                    // FileIndex::appSuffix, any case
  };

  // Brings the cache up to date and returns it: extended over the entries
  // appended since, or rebuilt after a compaction or a change of settings;
  // `findPlaces` is called only for a rebuild. A rebuild reads the parents
  // from the first application folder on, and nothing else of the entries
  // outside the application folders. The reference is valid until the next
  // call.
  const AppCache& update(const EntryView& entries, const Settings& settings,
                         const std::function<AppPlaces()>& findPlaces);

  // Whether update() would change nothing: the cache fits the layout and
  // the settings, has examined every entry, and no entry was tombstoned
  // since; and whether every application it lists has its keys (see
  // makeEveryKey). Both are a few comparisons.
  bool isCurrent(const EntryView& entries, const Settings& settings) const;
  bool hasEveryKey(std::int64_t layoutVersion) const;

  // The cache as the last update() left it. Requires: an update() since the
  // cache was made (debug builds assert).
  const AppCache& cache() const;

  // The keys of the application entry ofApp: kept until the layout changes
  // or forgetKeys(); `make` builds them on first use. The reference is valid
  // until then.
  const AppKeys& keys(std::int32_t ofApp, std::int64_t layoutVersion, const std::function<AppKeys()>& make);
  // Builds the keys (keys() with make(id)) of every application of the
  // cache that has none yet. Requires: the cache current (isCurrent), so
  // that it lists no tombstone.
  void makeEveryKey(std::int64_t layoutVersion, const std::function<AppKeys(std::int32_t)>& make);
  // The keys built before for the application; nullptr when there are none
  // for this layout.
  const AppKeys* keysOf(std::int32_t ofApp, std::int64_t layoutVersion) const;

  // Forgets every application's keys (their aliases changed).
  void forgetKeys() {
    keys_.clear();
    keysFor_ = -1;
  }

 private:
  // Fills a new cache, whose places are set, from the entries below its
  // application folders.
  static void build(AppCache& cache, const EntryView& entries);
  // Examines the entries appended since the cache last did, and drops the
  // applications tombstoned since.
  static void extend(AppCache& cache, const EntryView& entries);

  std::optional<AppCache> cache_;                   // absent until the first update
  std::int64_t cacheChanges_ = 0;                   // updates that changed the cache's applications
  std::unordered_map<std::int32_t, AppKeys> keys_;  // by entry id
  CacheStamp keysLayout_;
  std::int64_t keysFor_ = -1;  // cacheChanges_ when every application's keys were made
};

}  // namespace sorvenix::core
