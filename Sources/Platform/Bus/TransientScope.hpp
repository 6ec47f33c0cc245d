// Asking the user's service manager (systemd, over the session bus) to hold
// a process in a transient scope unit of its own: a control group under the
// user's slice that the manager makes and moves the process into, and that
// everything the process starts stays in. With TasksMax and MemoryMax the
// group's pids.max and memory.max bound them all together, where the user's
// manager has those controllers delegated; the group can be killed whole
// through cgroup.kill (Platform/Process/ControlGroup.hpp), also after the
// process itself has ended. The manager removes the scope once it is empty.
//
// Threads: one call at a time per bus connection; each call opens its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Bus/BusConnection.hpp"

namespace sorvenix::platform {

struct ScopeRequest {
  std::string unit;  // "<name>.scope", a valid unit name (scopeUnitName)
  std::string description;
  pid_t pid = 0;
  std::uint64_t tasksMax = 0;   // processes and threads; 0: no bound
  std::uint64_t memoryMax = 0;  // bytes; 0: no bound
};

// "<prefix><name escaped>.scope": bytes other than ASCII letters, digits,
// ":", "_" and "." written as systemd writes them ("\x2d" for "-").
std::string scopeUnitName(const std::string& prefix, const std::string& name);

// Asks for the scope and waits, up to `limit` in all, until the process is
// in its group. Returns that group's folder, or nullopt with a sentence in
// `error`: no session bus, no service manager on it, the manager refused,
// or the process was not moved in time.
std::optional<std::string> startTransientScope(const ScopeRequest& request, const BusEndpoint& bus,
                                               std::chrono::milliseconds limit, std::string& error);

// Asks the service manager to kill every process of the scope `unit` with
// SIGKILL, for when its group's folder is not known. Returns an empty text,
// or why not (no bus, no manager, no such unit).
std::string killScope(const std::string& unit, const BusEndpoint& bus, std::chrono::milliseconds limit);

}  // namespace sorvenix::platform
