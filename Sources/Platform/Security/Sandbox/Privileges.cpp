#include "Platform/Security/Sandbox/Privileges.hpp"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvenix::platform::security {
namespace {

// Empties the effective, permitted and inheritable sets; dropping is always allowed.
bool clearProcessSets() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capset, &header, data) == 0;
}

// Drops every capability the bounding set holds; true when it is empty after.
bool emptyBoundingSet() {
  bool empty = true;
  for (int capability = 0;; ++capability) {
    const int held = prctl(PR_CAPBSET_READ, capability, 0, 0, 0);
    if (held < 0) break;  // past the kernel's last capability
    if (held == 1 && prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) empty = false;
  }
  return empty;
}

bool hasRootId() {
  uid_t real = 0, effective = 0, saved = 0;
  getresuid(&real, &effective, &saved);
  return real == 0 || effective == 0 || saved == 0;
}

}  // namespace

bool dropCapabilities(std::string& error) {
  // Old kernels have no ambient set, and then nothing to clear.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    error = std::string("can't clear the ambient capabilities: ") + std::strerror(errno);
    return false;
  }
  // Only root gets the bounding set on exec; others get nothing without file capabilities,
  // which no-new-privileges ignores. Emptied first: that needs a capability the next step drops.
  if (!emptyBoundingSet() && hasRootId()) {
    error = "running as root, and the capability bounding set can't be emptied";
    return false;
  }
  if (!clearProcessSets()) {
    error = std::string("can't clear the capability sets: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool forbidNewPrivileges(std::string& error) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) return true;
  error = std::string("can't set no-new-privileges: ") + std::strerror(errno);
  return false;
}

}  // namespace sorvenix::platform::security
