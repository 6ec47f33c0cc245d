// Landlock, through its system calls: the kernel's own allow-list of file
// system access, which holds for root too and for everything the process
// runs afterwards. Features come with the kernel's ABI version:
//   1  reading, writing, running, making and removing files and folders
//   2  linking and renaming across folders (REFER)
//   3  truncating (before it, truncate(2) is refused by the seccomp filter)
//   5  ioctl on devices
//   6  scopes: no signals to, and no abstract Unix sockets of, processes
//      outside the sandbox
// Rights the running kernel does not know are simply not handled.
// Call from the single thread of the launcher.
#pragma once

#include "Platform/Security/Sandbox/FileSystemGrants.hpp"

#include <string>
#include <vector>

namespace sorvenix::platform::security {

// The ABI version of the running kernel's Landlock; 0 with errno set when
// it has none or it is disabled.
int landlockAbi();

// Whether that ABI handles truncation itself.
inline bool landlockHandlesTruncate(int abi) { return abi >= 3; }

// Restricts the calling thread to `grants` under ABI `abi` (>= 1). Returns
// false with a sentence in `error` when a required path is missing or a
// system call fails; the thread is then unrestricted and must not go on.
// Requires: no-new-privileges is set (or the thread may administer the system).
bool restrictFileSystem(const std::vector<FileSystemGrant>& grants, int abi, std::string& error);

}  // namespace sorvenix::platform::security
