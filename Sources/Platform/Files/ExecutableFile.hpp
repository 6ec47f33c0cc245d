// Whether a path names a program this process could start: a regular file
// (symbolic links followed) that it may execute. Folders carry the execute
// bit too, so the bit alone says nothing.
#pragma once

#include <string>

namespace sorvenix::platform::files {

bool isExecutableFile(const std::string& path);

}  // namespace sorvenix::platform::files
