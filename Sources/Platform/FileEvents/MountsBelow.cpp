/*
 * Sorts the mounts strictly below a root by asking the mount table which of them are not entered.
 */
#include "Platform/FileEvents/MountsBelow.hpp"

namespace sorvenix::platform::fileevents {

namespace {

// For root "/data", "/data/x" passes, "/database" fails on the character after the prefix, and
// "/data" itself is too short. "/" already ends in the separator, so it needs its own test.
bool isBelow(const std::string& path, const std::string& root) {
  if (root == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

}  // namespace

MountsBelow mountsBelow(const dirlisting::MountTable& table, const std::string& root) {
  MountsBelow result;
  for (const dirlisting::MountTable::Mount& mount : table.mounts()) {
    if (!isBelow(mount.mountPoint, root)) continue;
    if (table.isUnentered(mount.mountPoint))
      result.skipped.insert(mount.mountPoint);
    else
      result.entered.push_back(mount.mountPoint);
  }
  return result;
}

MountsBelow mountsBelow(const std::string& root) { return mountsBelow(*dirlisting::MountTable::current(), root); }

}  // namespace sorvenix::platform::fileevents
