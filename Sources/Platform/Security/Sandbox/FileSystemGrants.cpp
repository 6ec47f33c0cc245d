#include "Platform/Security/Sandbox/FileSystemGrants.hpp"

#include <array>

namespace sorvenix::platform::security {
namespace {

constexpr std::array<const char*, 8> programFolders = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32",
                                                       "/opt"};
// /proc: runtimes read their own maps, limits and processor counts there;
// another process's private entries stay closed, because Landlock refuses
// ptrace-level access across the sandbox's boundary.
constexpr std::array<const char*, 3> readableFolders = {"/etc", "/proc", "/sys"};
constexpr std::array<const char*, 5> devices = {"/dev/null", "/dev/zero", "/dev/full", "/dev/random",
                                                "/dev/urandom"};

}  // namespace

std::vector<FileSystemGrant> fileSystemGrants(const SandboxPolicy& policy) {
  using G = FileSystemGrant;
  std::vector<G> grants;
  for (const char* folder : programFolders) grants.push_back({folder, G::read | G::execute, false});
  for (const char* folder : readableFolders) grants.push_back({folder, G::read, false});
  for (const char* device : devices) grants.push_back({device, G::read | G::write, false});
  // On many systems /etc/resolv.conf links into /run; the rule follows the link.
  if (policy.network) grants.push_back({"/etc/resolv.conf", G::read, false});
  grants.push_back({policy.bundle, G::read | G::execute, true});
  grants.push_back({policy.container, G::read | G::write, true});
  for (const std::string& store : policy.readOnly) grants.push_back({store, G::read, false});
  return grants;
}

}  // namespace sorvenix::platform::security
