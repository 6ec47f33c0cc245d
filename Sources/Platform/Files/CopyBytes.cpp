/*
 * Tries the cheapest way of copying first and falls back when the file system refuses.
 */
#include "Platform/Files/CopyBytes.hpp"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace sorvenix::platform::files {
namespace {

// 0 when done; -1 when these file systems cannot copy in the kernel; else
// the errno.
int copyInKernel(int from, int to) {
  for (;;) {
    // Null offsets make the call advance both files' own positions, so a later fallback to the
    // buffer continues where this stopped. Each call may copy less than asked; 0 means end of
    // file.
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (n == 0) return 0;
    if (n > 0 || errno == EINTR) continue;
    if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) return -1;
    return errno;
  }
}

int copyThroughBuffer(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take fewer bytes than given: if 100 of 300 are written, the next starts at
    // buffer + 100.
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
      if (written < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += written;
    }
  }
}

}  // namespace

int cloneOrCopyBytes(int from, int to) {
  if (ioctl(to, FICLONE, from) == 0) return 0;
  const int copied = copyInKernel(from, to);
  // Errno values are positive, so only -1 leads to the buffer.
  return copied >= 0 ? copied : copyThroughBuffer(from, to);
}

}  // namespace sorvenix::platform::files
