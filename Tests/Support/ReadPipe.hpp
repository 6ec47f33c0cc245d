// Reading what a child writes into a pipe, with a deadline, so a test that
// goes wrong fails instead of hanging.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

namespace sorvenix::testing {

namespace read_pipe_detail {

// Waits until fd can be read or end passes, then reads: the bytes read, 0 at
// end of input, -1 at the deadline or on an error.
inline ssize_t readBefore(int fd, std::chrono::steady_clock::time_point end, char* into, std::size_t size) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return -1;
    pollfd polled{fd, POLLIN, 0};
    const int ready = poll(&polled, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return -1;
    const ssize_t n = read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace read_pipe_detail

// Reads fd until end of input; nullopt when the deadline passes first.
inline std::optional<std::string> readToEnd(int fd, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read_pipe_detail::readBefore(fd, end, chunk, sizeof chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

// Reads fd up to the first line feed and returns the line without it;
// nullopt at end of input or when the deadline passes first.
inline std::optional<std::string> readLine(int fd, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  std::string line;
  char c;
  while (read_pipe_detail::readBefore(fd, end, &c, 1) == 1) {
    if (c == '\n') return line;
    line.push_back(c);
  }
  return std::nullopt;
}

}  // namespace sorvenix::testing
