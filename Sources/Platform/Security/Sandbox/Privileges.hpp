// Giving up privileges before a sandboxed program runs. Call from the single
// thread of the launcher, before Landlock and seccomp.
#pragma once

#include <string>

namespace sorvenix::platform::security {

// Empties the ambient and (when the process may) bounding capability sets,
// then the effective, permitted and inheritable ones, so that neither the
// process nor anything it runs, not even as root or through a set-user-id
// program, holds a capability. A root user id stays; without capabilities
// it reaches only what the files' owner may (Landlock narrows that). Returns
// false with a sentence in `error` when a process with a root user id keeps
// a non-empty bounding set, which its programs would receive, or a set
// cannot be cleared.
bool dropCapabilities(std::string& error);

// Sets no-new-privileges: set-user-id bits and file capabilities no longer
// take effect on exec, for this process and everything it runs.
bool forbidNewPrivileges(std::string& error);

}  // namespace sorvenix::platform::security
