/*
 * Moves a file to the first free name of a numbered series. The kernel refuses a taken name within
 * the rename itself, so no other process can slip in between a check and the move.
 */
#include "Platform/Files/SetAside.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

namespace sorvenix::platform::files {

std::optional<std::string> setAside(const std::string& path, const std::string& aside) {
  for (int attempt = 1; attempt <= maxSetAsideNames; ++attempt) {
    std::string name = attempt == 1 ? aside : aside + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

}  // namespace sorvenix::platform::files
