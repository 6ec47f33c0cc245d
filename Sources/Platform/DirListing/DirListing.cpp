#include "Platform/DirListing/DirListing.hpp"

#include <sys/stat.h>

namespace sorvenix::platform::dirlisting {
namespace {

int openFolder(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

long readEntries(int fd, void* buffer, std::size_t size) { return getdents64(fd, buffer, size); }

DIR* openStream(const char* path) { return opendir(path); }

}  // namespace

const Calls& systemCalls() {
  static const Calls calls{openFolder, readEntries, openStream};
  return calls;
}

bool isFolderAt(int folderFd, const char* name) {
  struct stat st {};
  if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace sorvenix::platform::dirlisting
