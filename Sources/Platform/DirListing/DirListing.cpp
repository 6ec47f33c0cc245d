/*
 * Opens and examines folders, including those whose path is too long for one system call. A long
 * path is cut at slashes and opened piece by piece, each descriptor serving as the start for the
 * next; the stat of a long path opens the parent this way and then asks for the last name alone.
 */
#include "Platform/DirListing/DirListing.hpp"

#include <limits.h>
#include <sys/stat.h>

#include <cerrno>

namespace sorvenix::platform::dirlisting {
namespace {

int openFolderAtPath(const char* path) { return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

long readEntries(int fd, void* buffer, std::size_t size) { return getdents64(fd, buffer, size); }

DIR* openStream(const char* path) { return opendir(path); }

}  // namespace

// Built once, on first use, and shared by all callers.
const Calls& systemCalls() {
  static const Calls calls{openFolderAtPath, readEntries, openStream};
  return calls;
}

int openFolder(const Calls& calls, const std::string& path) {
  // PATH_MAX counts the ending NUL, so a path of exactly that length is already too long.
  if (path.size() < PATH_MAX) return calls.openFolder(path.c_str());
  // Each segment ends at a "/" within the limit; a name is at most NAME_MAX
  // bytes, so there always is one.
  auto segmentEnd = [&](std::size_t from) {
    if (path.size() - from < PATH_MAX) return path.size();
    const std::size_t slash = path.rfind('/', from + PATH_MAX - 1);
    return slash == std::string::npos || slash <= from ? std::string::npos : slash;
  };
  std::size_t end = segmentEnd(0);
  if (end == std::string::npos) {
    errno = ENAMETOOLONG;
    return -1;
  }
  int fd = calls.openFolder(path.substr(0, end).c_str());
  for (std::size_t at = end + 1; fd >= 0 && at < path.size(); at = end + 1) {
    end = segmentEnd(at);
    if (end == std::string::npos) {
      close(fd);
      errno = ENAMETOOLONG;
      return -1;
    }
    const int next = openat(fd, path.substr(at, end - at).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // close may overwrite errno, so the result of openat is saved first. If it failed, `fd`
    // becomes -1, the loop ends and the caller sees the right error.
    const int error = errno;
    close(fd);
    fd = next;
    errno = error;
  }
  return fd;
}

// Returns 0 or the errno value itself, unlike openFolder, which returns -1 and sets errno.
int statNoFollow(const std::string& path, struct stat& st) {
  if (path.size() < PATH_MAX) return lstat(path.c_str(), &st) == 0 ? 0 : errno;
  const std::size_t slash = path.rfind('/');
  const int folder = openFolder(systemCalls(), path.substr(0, slash));
  if (folder < 0) return errno;
  const int error = fstatat(folder, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  close(folder);
  return error;
}

// A symbolic link to a folder gives false, as does a name that cannot be examined.
bool isFolderAt(int folderFd, const char* name) {
  struct stat st {};
  if (fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

}  // namespace sorvenix::platform::dirlisting
