// The file-system allow-list of a sandbox policy: every place the plug-in
// may reach, and how. Everything else is out of reach: the rest of the
// home folder, /tmp, /run (and with it the session bus), /dev/shm, the
// plug-ins folder around the bundle, all of /etc but what programs need to
// run, all of /proc but the process's own entries (without its network's)
// and system-wide figures, and all of /sys but the processors, memory nodes and huge pages. Pure;
// thread-safe.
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

// What every confined program may reach: the program folders (read and
// run), the files of /etc, /proc and /sys that programs read to run, and
// the harmless devices (/dev/zero for reading only); with `network` also
// the files of name look-ups.
// The launcher adds the folder of the plug-in's own control group, where
// it has one, so that runtimes read their memory bound.
std::vector<FileSystemGrant> systemGrants(bool network);

// systemGrants, then the bundle (read and run), the container (read and
// write) and the stores of the personal data granted (read).
std::vector<FileSystemGrant> fileSystemGrants(const SandboxPolicy& policy);

}  // namespace sorvenix::platform::security
