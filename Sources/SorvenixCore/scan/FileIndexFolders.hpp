// The folders that exclusion rules (ExclusionRules.hpp) name in an index,
// and what lies below them.
//
// Threads: the caller holds the index lock for the whole call (also over
// the file-system listing of globs); look-ups write the index's caches.
#pragma once

#include <cstdint>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/ExclusionRules.hpp"

namespace sorvenix::core {

// The folders the rules name: ids of expandedPaths() found by lookupDirs
// (unspecified order), then every live folder whose name equals one of the
// rules' names byte for byte, in id order. Requires: lock held.
std::vector<std::int32_t> folders(FileIndex& index, const ExclusionRules& matching);

// Number of live entries below the folders that folders(matching:) finds
// (the found folders themselves are not counted unless below another).
// Requires: lock held.
std::int64_t countItems(FileIndex& index, const ExclusionRules& below);

}  // namespace sorvenix::core
