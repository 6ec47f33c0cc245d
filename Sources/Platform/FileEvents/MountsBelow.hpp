// The mount points below a root folder, sorted into those a walk of the
// root enters and those it keeps as plain entries, by the scanner's mount
// rule (Platform/DirListing/MountTable.hpp).
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/DirListing/MountTable.hpp"

namespace sorvenix::platform::fileevents {

struct MountsBelow {
  std::vector<std::string> entered;         // mount paths, in mount order
  std::unordered_set<std::string> skipped;  // mount paths not to enter
};

// The visible mounts of the table strictly below root.
MountsBelow mountsBelow(const dirlisting::MountTable& table, const std::string& root);

// The same for this process's mounts.
MountsBelow mountsBelow(const std::string& root);

}  // namespace sorvenix::platform::fileevents
