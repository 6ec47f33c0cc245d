/*
 * Two folder tests that differ only for links: for a link to a folder, isFolder() is true and
 * isFolderNotLink() false.
 */
#include "Platform/Files/Folders.hpp"

#include <sys/stat.h>

namespace sorvenix::platform::files {

bool isFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isFolderNotLink(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace sorvenix::platform::files
