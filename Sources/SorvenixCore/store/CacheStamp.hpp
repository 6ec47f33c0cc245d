// CacheStamp: which layout of the index a derived cache was built for.
//
// Every id-based cache of a FileIndex (path keys, path cache, application
// keys, places, spellings) keeps one; compact() renumbers ids and adds 1 to
// the index's layoutVersion, so a stamp that differs means: start over.
//
// Threads: a plain value, guarded by whatever guards its cache.
#pragma once

#include <cstdint>

namespace sorvenix::core {

struct CacheStamp {
  std::int64_t layout = -1;  // the layoutVersion built for; -1 = never built

  bool fits(std::int64_t layoutVersion) const { return layout == layoutVersion; }

  // Whether the cache fits layoutVersion; when it does not, stamps it with
  // layoutVersion and returns false, and the caller empties the cache.
  bool renew(std::int64_t layoutVersion) {
    if (layout == layoutVersion) return true;
    layout = layoutVersion;
    return false;
  }
};

}  // namespace sorvenix::core
