/*
 * Builds a comparable identity from one stat() call.
 */
#include "Platform/Files/FileIdentity.hpp"

#include <sys/stat.h>

namespace sorvenix::platform::files {

std::optional<FileIdentity> FileIdentity::of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return std::nullopt;
  // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2'000'000'005, so
  // changes within a second still differ.
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                      static_cast<std::int64_t>(status.st_size),
                      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

}  // namespace sorvenix::platform::files
