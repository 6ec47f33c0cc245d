// Where a plug-in keeps private copies of files, and how one is made.
//
// Threads: pure functions of the file system.
#pragma once

#include <string>

namespace sorvenix::kit::copies {

// "<temporary folder>/sorvenix-copies". The temporary folder is the
// container's TMPDIR when the plug-in runs in a sandbox
// (APP_SANDBOX_CONTAINER_ID set, TMPDIR absolute), which is all the sandbox
// lets it write; otherwise the private per-user temporary folder
// (Platform/Paths), never a fixed name in the shared /tmp.
// Errors: throws std::system_error when the private folder is refused.
std::string folder();

// Removes path and everything below it (links are removed, not followed);
// errors are ignored.
void removeTree(const std::string& path);

// Creates folder (and missing parents) with mode 0700.
// Errors: throws std::system_error.
void makeFolder(const std::string& folder);

// Copies the regular file source (links followed) to a new file destination
// (mode 0600, never over an existing file or link): a clone of its extents
// where the file system can (FICLONE), else a copy of its bytes.
// Errors: throws std::system_error; a partial destination is removed.
void copyFile(const std::string& source, const std::string& destination);

// The last component of path ("b" for "/a/b" and "/a/b/").
std::string lastComponent(const std::string& path);

}  // namespace sorvenix::kit::copies
