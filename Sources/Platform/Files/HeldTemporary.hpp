// Temporary files beside a file the system writes for itself, named
// `<destination>.tmp-<12 hexadecimal digits>` and held while they are being
// written: the writer takes an exclusive flock on its temporary as it makes
// it and keeps it until the temporary has been renamed over the destination
// or removed. A lock goes with the descriptor, and so with the process that
// holds it: a temporary that nobody holds was left by a writer that died
// (killed during a save) and may be removed; a held one belongs to a live
// writer, in this process or another, and is left alone.
//
// On a file system without flock no temporary counts as stale: nothing is
// removed. Thread-safe; no state of its own.
#pragma once

#include <string>

namespace sorvenix::platform::files {

struct HeldTemporary {
  int fd = -1;       // open for writing, close-on-exec; closing it lets go of the file
  std::string path;  // where it is
};

// Makes a new private temporary beside destination (O_EXCL | O_NOFOLLOW,
// mode 0600) and holds it. Returns 0 and fills `temporary`, or the errno
// value of the failure. The caller renames or removes the file before it
// closes the descriptor.
int makeHeldTemporary(const std::string& destination, HeldTemporary& temporary);

// Removes the temporaries of destination (in its folder) that nobody holds;
// files of any other name are never touched. Returns how many it removed
// (0 when the folder cannot be read).
int removeStaleTemporaries(const std::string& destination);

}  // namespace sorvenix::platform::files
