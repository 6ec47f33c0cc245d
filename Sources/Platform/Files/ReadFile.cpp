/*
 * Reads a regular file into a string sized from fstat, checking type and limit before it
 * allocates. The size seen then is also the most that is read, so a file that grows meanwhile
 * cannot pass maxBytes.
 */
#include "Platform/Files/ReadFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvenix::platform::files {

std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: a FIFO planted at the path must not hang the reader.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maxBytes;
  if (ok) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = read(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // End of file before the expected size means the file shrank; what was read still counts,
        // and the resize below trims it.
        ok = n == 0;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    text.resize(done);
  }
  close(fd);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace sorvenix::platform::files
