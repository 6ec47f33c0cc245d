// Control groups (cgroup v2) as processes see them: the group a process is
// in, its limit files, and ending every process in a group at once.
//
// A group is named by its folder in the cgroup2 file system (found in
// /proc/self/mountinfo, so a hybrid layout with it at
// /sys/fs/cgroup/unified works too). Nothing here makes or moves groups:
// the user's service manager does that (Platform/Bus/TransientScope.hpp).
//
// Threads: every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace sorvenix::platform {

// Where the cgroup2 file system is mounted; nullopt without one.
std::optional<std::string> controlGroupRoot();

// The folder of the cgroup v2 group of process `pid` (0: this process),
// from its /proc entry; nullopt when the process or the file system is not
// there.
std::optional<std::string> controlGroupOf(pid_t pid);

// The first line of the group's file `name` ("max" or a number for
// pids.max and memory.max); nullopt when the group has no such file, as
// when the controller is not enabled for it.
std::optional<std::string> controlGroupValue(const std::string& folder, const std::string& name);

// Kills every process in the group and in the groups below it with
// SIGKILL (cgroup.kill, Linux 5.14). Returns 0, or the errno: ENOENT once
// the group is gone, EACCES when this user may not.
int killControlGroup(const std::string& folder);

}  // namespace sorvenix::platform
