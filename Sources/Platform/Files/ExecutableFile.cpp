/*
 * Tests the file type before the permission, so a link to a folder fails before access() is asked.
 */
#include "Platform/Files/ExecutableFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace sorvenix::platform::files {

bool isExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace sorvenix::platform::files
