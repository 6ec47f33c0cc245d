// The identity of the file system that holds a path, used to decide whether
// a saved index (and the event id it was current up to) still belongs to the
// same volume.
#pragma once

#include <string>

namespace sorvenix::platform::fileevents {

// The UUID of the file system holding path (links followed), as named in
// /dev/disk/by-uuid: the entry whose block device is the path's device.
// Without such an entry (no udev, btrfs, network and virtual file systems)
// the file system id from statfs as 16 lowercase hex digits. "none" when the
// path cannot be examined or its file system has no id. Never fails.
std::string historyId(const std::string& path);

// The same, looking for UUIDs in the given folder instead of
// /dev/disk/by-uuid (for tests).
std::string historyId(const std::string& path, const std::string& byUuidFolder);

}  // namespace sorvenix::platform::fileevents
