// Landlock, through its system calls: the kernel's own allow-list of file
// system access, which holds for root too and for everything the process
// runs afterwards. Features come with the kernel's ABI version:
//   1  reading, writing, running, making and removing files and folders
//   2  linking and renaming across folders (REFER)
//   3  truncating (before it, the seccomp filter refuses truncate(2) and
//      opens with O_TRUNC that do not ask to write)
//   5  ioctl on devices
//   6  scopes: no signals to, and no abstract Unix sockets of, processes
//      outside the sandbox (before it, the seccomp filter keeps signals
//      among the plug-in's own processes)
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

// Whether that ABI keeps signals within the sandbox itself.
inline bool landlockScopesSignals(int abi) { return abi >= 6; }

// Restricts the calling thread to `grants` under ABI `abi` (>= 1). Returns
// false with a sentence in `error` when a required path is missing or a
// system call fails; the thread is then unrestricted and must not go on.
// Requires: no-new-privileges is set (or the thread may administer the system).
bool restrictFileSystem(const std::vector<FileSystemGrant>& grants, int abi, std::string& error);

}  // namespace sorvenix::platform::security
