// UniqueFd: sole owner of one file descriptor, closed when the owner goes.
//
// Threads: like an int; one owner at a time.
#pragma once

#include <unistd.h>

#include <utility>

namespace sorvenix::platform::files {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes fd over; -1 stands for none.
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  explicit operator bool() const { return valid(); }

  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }

  // Closes the descriptor held (errors ignored: the descriptor is gone
  // either way on Linux) and takes fd over.
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace sorvenix::platform::files
