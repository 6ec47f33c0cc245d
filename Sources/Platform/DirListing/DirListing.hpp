// The kernel's folder listing: getdents64 records read into a caller's buffer,
// each child reported with its raw name bytes and whether it is a folder.
//
// A child's kind comes from the record's d_type; when the file system leaves it
// DT_UNKNOWN, one fstatat(AT_SYMLINK_NOFOLLOW) relative to the open folder
// settles it, so a symbolic link is never taken for its target. "." and ".."
// are never reported.
//
// The system calls go through a `Calls` table so that tests can make a listing
// fail with any errno (EINTR, EACCES, ETIMEDOUT) without privileges or
// special file systems. Everything here is stateless and thread-safe; a buffer
// belongs to one listing at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace sorvenix::platform::dirlisting {

// The calls a listing makes. Each fails as the system call does: -1 (or
// nullptr) with errno set.
struct Calls {
  // open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC).
  int (*openFolder)(const char* path);
  // getdents64: bytes of records written, 0 at the end of the folder.
  long (*readEntries)(int fd, void* buffer, std::size_t size);
  // opendir, for the plain listing.
  DIR* (*openStream)(const char* path);
};

// The real system calls.
const Calls& systemCalls();

// Opens the folder at path through calls.openFolder. A path of PATH_MAX bytes
// or more, which the kernel refuses whole (ENAMETOOLONG), is opened segment by
// segment instead, each segment below the limit and opened relative to the
// folder before it (openat), with the same meaning: symbolic links on the
// way are followed as they would be in one call. Returns the descriptor, or
// -1 with errno set.
int openFolder(const Calls& calls, const std::string& path);

// lstat for a path of any length (a long one through its folder, opened as
// above). Returns 0, or the errno value of the failure.
int statNoFollow(const std::string& path, struct stat& st);

// True when the child `name` of the open folder `folderFd` is a folder itself,
// not following a symbolic link. A child that cannot be examined (it vanished,
// or is not accessible) counts as a non-folder.
bool isFolderAt(int folderFd, const char* name);

// Reads every record of the open folder `fd` through `buffer` (size bytes,
// aligned for a 64-bit integer) and calls onEntry(std::string_view name,
// bool isDir) for each child in the kernel's order. The name view is valid
// only during the call. Does not close fd.
// Returns 0 when the folder is done, else the errno of the failed read (the
// children reported before the failure stay reported).
template <typename OnEntry>
int readAll(const Calls& calls, int fd, void* buffer, std::size_t size, OnEntry&& onEntry) {
  auto* bytes = static_cast<char*>(buffer);
  for (;;) {
    const long n = calls.readEntries(fd, buffer, size);
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (long at = 0; at < n;) {
      const auto* record = reinterpret_cast<const struct dirent64*>(bytes + at);
      at += record->d_reclen;
      const char* name = record->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      const std::size_t length = std::strlen(name);
      if (length == 0) continue;
      bool isDir = record->d_type == DT_DIR;
      if (record->d_type == DT_UNKNOWN) [[unlikely]]
        isDir = isFolderAt(fd, name);
      onEntry(std::string_view(name, length), isDir);
    }
  }
}

// The plain listing through opendir/readdir, used when the folder cannot be
// opened for the record listing: onEntry(name, isDir) for each child, where
// isDir is true only for d_type DT_DIR (DT_UNKNOWN counts as a non-folder).
// Returns 0, or the errno of opendir. The end of the entries and a failed
// readdir are not told apart.
template <typename OnEntry>
int readNames(const Calls& calls, const char* path, OnEntry&& onEntry) {
  DIR* stream = calls.openStream(path);
  if (stream == nullptr) return errno;
  while (const struct dirent* entry = readdir(stream)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    onEntry(std::string_view(name), entry->d_type == DT_DIR);
  }
  closedir(stream);
  return 0;
}

}  // namespace sorvenix::platform::dirlisting
