// The read loop of the event sources: reads a non-blocking descriptor until
// nothing is waiting, handing each read's bytes to a decoder.
//
// Threads: a pure helper; the caller owns the descriptor and the buffer.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <span>

namespace sorvenix::platform::fileevents {

// Reads fd into buffer until a read returns nothing (EAGAIN, end of file or
// an error; an interrupted read is retried) and calls decode(data, size)
// with each read's bytes. The kernel's notification descriptors return whole
// records per read, so a record never straddles two reads.
template <typename Decode>
void readWaiting(int fd, std::span<char> buffer, Decode&& decode) {
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      decode(static_cast<const char*>(buffer.data()), static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

}  // namespace sorvenix::platform::fileevents
