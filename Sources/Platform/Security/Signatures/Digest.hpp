// SHA-256 through OpenSSL libcrypto. Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::platform::security {

// The 32-byte digest of `bytes`.
std::string sha256(std::string_view bytes);

// The 32-byte digest of the whole file open at `fd`, read from offset 0 with
// pread (the descriptor's offset is left alone, so it can still be executed
// or read by others). nullopt, errno set, when reading fails.
std::optional<std::string> sha256OfFile(int fd);

}  // namespace sorvenix::platform::security
