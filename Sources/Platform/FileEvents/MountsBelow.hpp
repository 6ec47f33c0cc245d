// The mount points below a root folder, sorted into those a walk of the
// root enters (local disk file systems mounted whole) and those it keeps as
// plain entries (virtual, temporary, remote and bind mounts), following the
// mount rule the scanner keeps. Read from /proc/self/mountinfo.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvenix::platform::fileevents {

struct MountsBelow {
  std::vector<std::string> entered;         // mount paths, in mount order
  std::unordered_set<std::string> skipped;  // mount paths not to enter
};

// Mounts strictly below root. Unreadable mountinfo gives no mounts.
MountsBelow mountsBelow(const std::string& root);

// The same from the text of a mountinfo file (for tests).
MountsBelow parseMountInfo(std::string_view text, const std::string& root);

}  // namespace sorvenix::platform::fileevents
