// Whether a path names a folder, asked by the many places that decide
// between walking into a path and taking it as a file. Both say false for
// a path that cannot be examined (missing, no permission).
//
// Threads: pure functions of the file system.
#pragma once

#include <string>

namespace sorvenix::platform::files {

// A folder, or a symbolic link that leads to one.
bool isFolder(const std::string& path);

// A folder itself: a symbolic link is not one, wherever it leads.
bool isFolderNotLink(const std::string& path);

}  // namespace sorvenix::platform::files
