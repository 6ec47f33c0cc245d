#include "Platform/Security/Sandbox/ProcessBounds.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Platform/Bus/TransientScope.hpp"
#include "Platform/Process/ControlGroup.hpp"

namespace sorvenix::platform::security {
namespace {

constexpr std::chrono::milliseconds scopeWait{1000};

// The number after `key` on its line of a /proc status text, or 0.
std::uint64_t statusNumber(const std::string& status, std::string_view key) {
  const std::size_t at = status.find(key);
  if (at == std::string::npos) return 0;
  return std::strtoull(status.c_str() + at + key.size(), nullptr, 10);
}

// The head of /proc/<pid>/status, which holds the lines read here.
std::string statusOf(const char* pid) {
  const int fd = open((std::string("/proc/") + pid + "/status").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[2048];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The processes and threads of real user `uid`, as RLIMIT_NPROC counts them.
std::uint64_t tasksOfUser(uid_t uid) {
  std::uint64_t tasks = 0;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return 0;
  while (const dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::string status = statusOf(entry->d_name);
    if (statusNumber(status, "\nUid:") == uid) tasks += statusNumber(status, "\nThreads:");
  }
  closedir(proc);
  return tasks;
}

// Lowers `resource` to `value` (never raises it).
bool lower(int resource, std::uint64_t value, const char* name, std::string& error) {
  rlimit current{};
  if (getrlimit(resource, &current) != 0) current = {RLIM_INFINITY, RLIM_INFINITY};
  const rlim_t bound = static_cast<rlim_t>(value);
  const rlimit lowered{std::min(current.rlim_cur, bound), std::min(current.rlim_max, bound)};
  if (setrlimit(resource, &lowered) == 0) return true;
  error = std::string("can't set ") + name + ": " + std::strerror(errno);
  return false;
}

// The stack's soft limit as the ceiling of its hard one, so that the plug-in
// cannot raise it: an unlimited stack would also have the kernel lay the
// plug-in out so that it can grow into all free address space.
bool holdStack(std::uint64_t memory, std::string& error) {
  constexpr std::uint64_t usualStack = std::uint64_t{8} << 20;
  rlimit current{};
  if (getrlimit(RLIMIT_STACK, &current) != 0) current.rlim_cur = RLIM_INFINITY;
  const std::uint64_t soft = current.rlim_cur == RLIM_INFINITY ? usualStack : current.rlim_cur;
  return lower(RLIMIT_STACK, std::min(soft, memory), "the stack limit", error);
}

// Whether the group's limit file exists, which it does when its controller is enabled there.
bool holds(const std::string& group, const char* file, std::uint64_t bound) {
  return bound == 0 || controlGroupValue(group, file).has_value();
}

}  // namespace

std::string pluginScopeUnit(const std::string& id, pid_t pid) {
  return scopeUnitName("sorvenix-plugin-", id + "-" + std::to_string(pid));
}

Placement placeInScope(const SandboxPolicy& policy) {
  const ScopeRequest request{.unit = pluginScopeUnit(policy.id, getpid()),
                             .description = "sorvenix plug-in " + policy.id,
                             .pid = getpid(),
                             .tasksMax = policy.maxProcesses,
                             .memoryMax = policy.maxMemory};
  std::string ignored;
  Placement placement;
  placement.scope = startTransientScope(request, BusEndpoint{}, scopeWait, ignored);
  placement.bounded = placement.scope && holds(*placement.scope, "pids.max", policy.maxProcesses) &&
                      holds(*placement.scope, "memory.max", policy.maxMemory);
  return placement;
}

ResourceLimits resourceLimits(const SandboxPolicy& policy) {
  ResourceLimits limits{.memory = policy.maxMemory};
  if (policy.maxProcesses > 0 && getuid() != 0) limits.processes = tasksOfUser(getuid()) + policy.maxProcesses;
  return limits;
}

bool applyResourceLimits(const ResourceLimits& limits, std::string& error) {
  if (limits.memory > 0 &&
      (!lower(RLIMIT_DATA, limits.memory, "the memory limit", error) || !holdStack(limits.memory, error))) {
    return false;
  }
  return limits.processes == 0 || lower(RLIMIT_NPROC, limits.processes, "the process limit", error);
}

}  // namespace sorvenix::platform::security
