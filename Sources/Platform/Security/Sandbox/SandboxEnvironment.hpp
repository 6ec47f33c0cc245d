// The environment of a sandboxed plug-in: only PATH, LANG and the LC_*
// variables pass from the host's (a token exported in the user's terminal
// must not reach a plug-in that may use the network); HOME is its
// container, TMPDIR the container's "tmp", and APP_SANDBOX_CONTAINER_ID its
// id, which tells the plug-in kit to ask the host for copies of files.
// Pure; thread-safe.
#pragma once

#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

#include <string>
#include <vector>

namespace sorvenix::platform::security {

// `inherited`: "NAME=value" entries, as in environ.
std::vector<std::string> sandboxEnvironment(const SandboxPolicy& policy, const std::vector<std::string>& inherited);

// The container's temporary folder.
std::string containerTemporaryFolder(const SandboxPolicy& policy);

}  // namespace sorvenix::platform::security
