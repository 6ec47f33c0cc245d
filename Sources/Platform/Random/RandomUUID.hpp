// Fresh random names (staging folders, downloads, scratch files) and
// secrets (the agent's access tokens): a version 4 UUID in its 36-character
// upper-case text form ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), from the
// kernel's cryptographic random source.
//
// Threads: thread-safe.
#pragma once

#include <string>

namespace sorvenix::platform {

// Errors: throws std::system_error when the kernel gives no random bytes.
std::string randomUUID();

}  // namespace sorvenix::platform
