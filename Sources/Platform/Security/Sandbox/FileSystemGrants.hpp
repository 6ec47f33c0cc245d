// The file-system allow-list of a sandbox policy: every place the plug-in
// may reach, and how. Everything else is out of reach: the rest of the
// home folder, /tmp, /run (and with it the session bus), /dev/shm, the
// plug-ins folder around the bundle. Pure; thread-safe.
#pragma once

#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

#include <string>
#include <vector>

namespace sorvenix::platform::security {

struct FileSystemGrant {
  enum Access : unsigned { read = 1, execute = 2, write = 4 };
  std::string path;
  unsigned access = 0;
  bool required = false;  // a missing path fails the launch rather than being skipped
};

std::vector<FileSystemGrant> fileSystemGrants(const SandboxPolicy& policy);

}  // namespace sorvenix::platform::security
