// Captures what the process writes to standard error (file descriptor 2)
// while the object lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace sorvenix::app::testing {

class CapturedError {
 public:
  CapturedError() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~CapturedError() {
    // Descriptor 2 must point back at the old target before the file is closed, or it would go on
    // referring to the temporary file.
    restore();
    std::fclose(file_);
  }
  CapturedError(const CapturedError&) = delete;
  CapturedError& operator=(const CapturedError&) = delete;

  // Everything written so far.
  std::string text() const {
    std::string result;
    char buffer[4096];
    for (off_t at = 0;;) {
      // The duplicated descriptors share one file offset. pread leaves it alone, so later output
      // still lands at the end and text() can be called repeatedly.
      const ssize_t n = pread(fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) break;
      result.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    return result;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
  }

  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace sorvenix::app::testing
