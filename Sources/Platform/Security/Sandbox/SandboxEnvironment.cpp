/*
 * Builds the environment by copying inherited entries whose names are on a short allow-list, then
 * appending values derived from the policy.
 */
#include "Platform/Security/Sandbox/SandboxEnvironment.hpp"

namespace sorvenix::platform::security {
namespace {

bool passes(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find('='));
  return name == "PATH" || name == "LANG" || name.rfind("LC_", 0) == 0;
}

}  // namespace

std::string containerTemporaryFolder(const SandboxPolicy& policy) { return policy.container + "/tmp"; }

std::vector<std::string> sandboxEnvironment(const SandboxPolicy& policy, const std::vector<std::string>& inherited) {
  std::vector<std::string> environment;
  for (const std::string& entry : inherited) {
    // Without the '=' check a bare "PATH" would pass, since passes() then takes the whole entry as
    // the name.
    if (entry.find('=') != std::string::npos && passes(entry)) environment.push_back(entry);
  }
  // These cannot duplicate inherited entries, because passes() rejects all three names.
  environment.push_back("HOME=" + policy.container);
  environment.push_back("TMPDIR=" + containerTemporaryFolder(policy));
  environment.push_back("APP_SANDBOX_CONTAINER_ID=" + policy.id);
  return environment;
}

}  // namespace sorvenix::platform::security
