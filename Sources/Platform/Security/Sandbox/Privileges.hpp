// Giving up privileges before a sandboxed program runs. Call from the single
// thread of the launcher, before Landlock and seccomp.
#pragma once

#include <string>

namespace sorvenix::platform::security {

// Empties the ambient, inheritable and (when the process may) bounding
// capability sets, so that nothing the process runs, not even as root or
// through a set-user-id program, starts with a capability. Returns false
// with a sentence in `error` when a process with a root user id keeps a
// non-empty bounding set, which its programs would receive.
bool dropCapabilities(std::string& error);

// Sets no-new-privileges: set-user-id bits and file capabilities no longer
// take effect on exec, for this process and everything it runs.
bool forbidNewPrivileges(std::string& error);

}  // namespace sorvenix::platform::security
