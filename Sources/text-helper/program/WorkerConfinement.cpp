#include "text-helper/program/WorkerConfinement.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Sandbox/FileSystemGrants.hpp"
#include "Platform/Security/Sandbox/Landlock.hpp"
#include "Platform/Security/Sandbox/Privileges.hpp"
#include "Platform/Security/Sandbox/SeccompFilter.hpp"

namespace sorvenix::texthelper {

namespace security = platform::security;

bool confineWorker(const WorkerPlaces& places, std::string& error) {
  using G = security::FileSystemGrant;
  const int abi = security::landlockAbi();
  if (abi == 0) {
    error = std::string("the kernel offers no Landlock: ") + std::strerror(errno);
    return false;
  }
  std::vector<G> grants = security::systemGrants(false);
  for (const std::string& path : places.runnable) grants.push_back({path, G::read | G::execute, false});
  grants.push_back({platform::paths::dataHome() + "/mime", G::read, false});
  for (const std::string& path : places.readable) grants.push_back({path, G::read, false});
  grants.push_back({places.work, G::read | G::write, true});
  const security::SeccompRules rules{
      .network = false,
      .refuseTruncate = !security::landlockHandlesTruncate(abi),
      .processes = {.self = getpid(), .keepGroup = false, .confineSignals = !security::landlockScopesSignals(abi)}};
  // The rules are made while the capabilities last: the host's names for its
  // open files lead through its /proc entries, which a process that gave up
  // its capabilities may no longer open when the host holds more.
  return security::forbidNewPrivileges(error) && security::restrictFileSystem(grants, abi, error) &&
         security::dropCapabilities(error) && security::installSeccompFilter(rules, error);
}

}  // namespace sorvenix::texthelper
