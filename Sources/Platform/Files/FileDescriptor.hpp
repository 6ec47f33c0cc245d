// FileDescriptor: owns one open file descriptor and closes it once.
//
// Moving transfers ownership; the moved-from object holds none. Closing
// ignores errors: after close(2) the number is released whatever it
// reports, and retrying on EINTR could close a number another thread has
// just been given.
//
// Threads: one object is used by one thread at a time.
#pragma once

#include <unistd.h>

#include <utility>

namespace sorvenix::platform::files {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes ownership of fd (-1 for none).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives up ownership without closing.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace sorvenix::platform::files
