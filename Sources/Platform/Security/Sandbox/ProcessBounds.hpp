// How the launcher keeps a plug-in together with everything it starts, and
// bounds their number and memory, before it confines itself.
//
// Where the user's service manager makes it a scope of its own (cgroup v2,
// Platform/Bus/TransientScope.hpp), the plug-in's processes live in that
// control group: pids.max and memory.max bound them together where those
// controllers are delegated, and the host ends them all through cgroup.kill
// (pluginScopeUnit names the scope, so that the host can tell it from its
// own group). Without a scope they stay in the plug-in's process group
// instead (the process filter refuses setsid and other groups,
// ProcessFilter.hpp), which the host kills at stop and at the plug-in's exit;
// and where no control group bounds them, resource limits do, per process:
// RLIMIT_DATA, set to the memory bound, the private writable memory of each
// (what it uses, not the address space it reserves without access, as
// malloc's arenas and thread stacks' guards do); RLIMIT_STACK, whose hard
// limit goes down to its soft one (8 MiB where that is unlimited, at most
// the bound), the main stack, which RLIMIT_DATA does not count; and
// RLIMIT_NPROC the user's processes and threads, set to those running now
// plus the bound (the kernel does not count against root, so a plug-in of
// root is then bounded in memory only). With no capability left, a plug-in
// cannot raise a hard limit. What limits cannot bound, the launcher refuses
// instead (memfd_create, shared anonymous memory and stacks that grow down,
// SeccompFilter.hpp, and shared mappings of /dev/zero, FileSystemGrants.hpp);
// what stays unbounded is the sum over the processes, and the kernel's own
// memory for what they hold open (pipes, sockets, files in a container on
// tmpfs).
//
// Call from the single thread of the launcher: placeInScope and
// resourceLimits before it confines itself (they look at the system),
// applyResourceLimits last before the plug-in runs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

namespace sorvenix::platform::security {

// "sorvenix-plugin-<id escaped>-<pid>.scope".
std::string pluginScopeUnit(const std::string& id, pid_t pid);

struct Placement {
  std::optional<std::string> scope;  // the control group's folder, when the plug-in has a scope
  bool bounded = false;              // its pids.max and memory.max hold the policy's bounds
};

// Asks for the scope of the calling process (within about a second); no
// session bus or service manager gives no scope, which is no error.
Placement placeInScope(const SandboxPolicy& policy);

// The resource limits above for what the policy bounds (0: none).
struct ResourceLimits {
  std::uint64_t memory = 0;     // RLIMIT_DATA, and RLIMIT_STACK's ceiling
  std::uint64_t processes = 0;  // RLIMIT_NPROC
};
ResourceLimits resourceLimits(const SandboxPolicy& policy);

// Lowers the process's limits to `limits` (never raises one). Returns false
// with a sentence in `error` when a limit cannot be set.
bool applyResourceLimits(const ResourceLimits& limits, std::string& error);

}  // namespace sorvenix::platform::security
