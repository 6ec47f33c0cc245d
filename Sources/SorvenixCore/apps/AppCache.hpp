// The installed applications of an index: entries whose names end in the
// application suffix (".desktop" here) that lie in an application folder,
// directly or in a subfolder that is not itself inside an application, plus
// a short list of application paths that count wherever they lie.
//
// AppCache is the index's incremental answer (FileIndex::installedApps): it
// is extended as entries are appended and rebuilt when the index is
// renumbered or the configured folders, extras or suffix change.
//
// Threads: both types are plain values owned by their FileIndex and guarded
// by its lock: written with it held alone, read by any number of holders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SorvenixCore/base/Buffer.hpp"
#include "SorvenixCore/store/CacheStamp.hpp"

namespace sorvenix::core {

// The application folders and single applications resolved in an index.
struct AppPlaces {
  std::vector<std::int32_t> folders;  // entry ids of the application folders present
  std::vector<std::int32_t> extras;   // entry ids of the single applications present
  std::string suffix;                 // the name suffix of an application entry

  bool operator==(const AppPlaces&) const = default;
};

struct AppCache {
  // Per-entry states.
  static constexpr std::uint8_t outside = 0;    // not below an application folder
  static constexpr std::uint8_t folder = 1;     // an application folder or a plain folder below one
  static constexpr std::uint8_t installed = 2;  // an installed application

  CacheStamp layout;                   // FileIndex::layoutVersion when built
  std::vector<std::string> locations;  // FileIndex::appLocations when built
  std::vector<std::string> extras;     // FileIndex::appExtras when built
  AppPlaces places;                    // FileIndex::appPlaces() when built
  // One per entry. A fresh mapping reads as `outside` without being written,
  // so making it costs nothing per entry: only pages near application
  // folders are ever touched.
  Buffer<std::uint8_t> state;
  std::vector<std::int32_t> apps;  // installed applications, in the order found
  std::int64_t covered = 0;        // entries examined so far
  std::int64_t tombstones = 0;     // FileIndex::deletedCount when last brought up to date
};

}  // namespace sorvenix::core
