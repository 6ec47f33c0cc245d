/*
 * Writes progress lines straight to the standard error descriptor, past stdio's buffers, and
 * supplies the clock readings and the duration text that such lines carry.
 */
#include "app/Log.hpp"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace sorvenix::app {

void log(std::string_view line) {
  std::string buffer;
  buffer.reserve(line.size() + 1);
  buffer.append(line);
  buffer.push_back('\n');
  const char* p = buffer.data();
  std::size_t left = buffer.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, p, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A short write leaves a remainder, so the next round continues from the first unwritten byte.
    p += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string formatDuration(double seconds) {
  const bool milliseconds = seconds < 1;
  const char* format = milliseconds ? "%.2f ms" : "%.2f s";
  const double value = milliseconds ? seconds * 1000 : seconds;
  // A huge value prints hundreds of digits; measure first.
  const int length = std::snprintf(nullptr, 0, format, value);
  std::string text(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  // The size counts the terminating null, which lands on the string's own terminator; with
  // text.size() alone the last character would be cut off.
  std::snprintf(text.data(), text.size() + 1, format, value);
  return text;
}

double uptimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace sorvenix::app
