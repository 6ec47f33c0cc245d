// A chain of folders whose deepest path is longer than the kernel takes in
// one call (PATH_MAX), made folder by folder through descriptors, as no call
// given the whole path can. std::filesystem::remove_all removes it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace sorvenix::testing {

// Makes nested folders below the existing folder `under`, each name 200
// bytes long and each folder holding an empty file "f", until the deepest
// folder's path is at least `bytes` long. Returns that path, or "" when a
// step failed.
inline std::string makeDeepTree(const std::string& under, std::size_t bytes) {
  std::string path = under;
  int fd = open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (char letter = 'a'; fd >= 0 && path.size() < bytes; letter = letter == 'z' ? 'a' : letter + 1) {
    const std::string name(200, letter);
    const int next =
        mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    close(fd);
    fd = next;
    const int file = fd < 0 ? -1 : openat(fd, "f", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (file >= 0) close(file);
    if (file < 0 && fd >= 0) {
      close(fd);
      fd = -1;
    }
    path += "/" + name;
  }
  if (fd < 0) return "";
  close(fd);
  return path;
}

}  // namespace sorvenix::testing
