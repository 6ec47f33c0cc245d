// Reading a small file of outside input whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace sorvenix::platform::files {

// The bytes of the regular file at `path`, or nullopt when it cannot be
// opened or read, is not a regular file (a FIFO never blocks the reader), or
// is larger than maxBytes.
std::optional<std::string> readRegularFile(const std::string& path, std::size_t maxBytes);

}  // namespace sorvenix::platform::files
