// Copying a folder with everything in it.
#pragma once

#include <string>

namespace sorvenix::platform::files {

// Copies the folder `from` to `to`, which must not exist: folders and files
// keep their permission bits, links are copied as links. Throws
// std::filesystem::filesystem_error naming the file that could not be
// written, with the system's error in writeCategory() (WriteErrors.hpp), so
// that a full disk is told as such; std::filesystem's own copy reports a
// full disk met part-way through a file as an input/output error. What was
// copied before a failure stays.
void copyTree(const std::string& from, const std::string& to);

}  // namespace sorvenix::platform::files
