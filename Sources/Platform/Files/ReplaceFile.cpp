/*
 * Replaces file content through a temporary and a rename, and creates folder chains. replaceFile
 * carries one error value through write, fsync, close and rename: the first failure is kept, and
 * the rename happens only when everything before it succeeded. folderOf puts the temporary in the
 * target's own folder, since rename cannot cross file systems, and makeFolders uses it to climb to
 * the parents.
 */
#include "Platform/Files/ReplaceFile.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace sorvenix::platform::files {
namespace {

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/" is its own folder, which is what ends the climb in makeFolders for absolute paths.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string randomSuffix() {
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    // O_EXCL still refuses a clash; the name only has to be hard to guess.
    bits = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&bits));
  }
  // Sixteen hexadecimal digits and the terminating zero.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// Opens a new private file beside `path`; fills `tempPath`. -1 with errno on failure.
int openPrivateTemporary(const std::string& path, std::string& tempPath) {
  const std::string folder = folderOf(path);
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    // For "data/set.json" this gives "data/.set.json." and sixteen digits.
    tempPath = folder + "/." + base + "." + randomSuffix();
    int fd = open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int writeAll(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the view shrinks by what was taken until it is
  // empty.
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void syncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);  // Best effort: the new content is already in place.
  close(fd);
}

}  // namespace

int replaceFile(const std::string& path, std::string_view bytes) {
  std::string tempPath;
  int fd = openPrivateTemporary(path, tempPath);
  if (fd < 0) return errno;
  int error = writeAll(fd, bytes);
  if (error == 0 && fsync(fd) != 0) error = errno;
  // Some file systems report a failed write only at close, so its result counts too, unless an
  // earlier error is already held.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(tempPath.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(tempPath.c_str());
    return error;
  }
  syncFolder(folderOf(path));
  return 0;
}

int makeFolders(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = folderOf(folder);
  // For "a/b/c" the calls go to "a/b" and then "a", whose parent "." ends the climb; the folders
  // are then made from the outermost inwards.
  if (parent != folder && parent != ".") {
    if (int error = makeFolders(parent); error != 0) return error;
  }
  // EEXIST is accepted because another caller may have made the folder since the stat, and because
  // "a/b/" first makes "a/b" as its own parent.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace sorvenix::platform::files
