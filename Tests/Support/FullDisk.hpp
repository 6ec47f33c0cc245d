// A full disk for a test body run in a mount namespace of its own
// (MountNamespace.hpp): a small tmpfs over a folder, filled to the last byte.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>

#include "Support/MountNamespace.hpp"

namespace sorvenix::testing {

inline std::string fullDiskFiller(const std::string& folder) { return folder + "/.filler"; }

// Mounts a small tmpfs over `folder` and fills it with the file
// fullDiskFiller(folder), whose removal gives the room back. Calls
// skipNamespace when the namespace may not mount one.
inline void mountFullDisk(int pipeFd, const std::string& folder) {
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) skipNamespace(pipeFd, "a tmpfs");
  const int fd = ::open(fullDiskFiller(folder).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) skipNamespace(pipeFd, "the filler file");
  const std::string block(4096, 'x');
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

}  // namespace sorvenix::testing
