// Copying the bytes of one open file into another.
#pragma once

namespace sorvenix::platform::files {

// Clones `from` into `to` where the file system shares blocks, else copies
// the bytes in the kernel, else through a buffer, from the current offsets.
// Returns 0, or the errno value of the read or write that failed (ENOSPC for
// a full disk, not a library's substitute).
int cloneOrCopyBytes(int from, int to);

}  // namespace sorvenix::platform::files
