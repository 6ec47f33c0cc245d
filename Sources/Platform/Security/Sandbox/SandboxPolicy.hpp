// The confinement of a plug-in that is not built in: what it may read, run
// and write, and whether it may use the network, made from the report that
// PluginVerifier::verify returned (the grants its signer sealed, which the
// manifest was checked to declare), never from the manifest alone.
//
// The host starts such a plug-in as `sorvenix-sandbox` with
// launcherArguments(policy) and the verified executable open at descriptor
// launcherExecutableDescriptor; the launcher confines itself and then runs
// that descriptor, so the process id is the plug-in's. Pure values and
// functions; thread-safe.
#pragma once

#include "Platform/Security/Verifier/SignatureReport.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::platform::security {

struct SandboxPolicy {
  std::string id;                     // the plug-in's id
  std::string program;                // the executable's path: the plug-in's argument zero
  std::string bundle;                 // read and run
  std::string container;              // read and write; the plug-in's HOME
  bool network = false;               // internet sockets
  std::vector<std::string> readOnly;  // stores of the personal data granted
  // Bounds on the plug-in with everything it starts; 0: none.
  std::uint64_t maxProcesses = 0;  // processes and threads
  std::uint64_t maxMemory = 0;     // bytes

  friend bool operator==(const SandboxPolicy&, const SandboxPolicy&) = default;
};

// The folders or files that hold each kind of personal data ("calendars",
// "contacts"), as the layers that read them name them.
using PersonalStores = std::map<std::string, std::vector<std::string>, std::less<>>;

// The descriptor at which the launcher finds the executable it runs.
inline constexpr int launcherExecutableDescriptor = 3;

// The launcher's exit status when it cannot confine the plug-in (no
// Landlock, no seccomp, no way to drop privileges): the plug-in did not run.
inline constexpr int notSandboxedStatus = 121;
// Its exit status for every other failure before the plug-in runs (bad
// arguments, no executable at the descriptor, no container, exec failed).
inline constexpr int launchFailedStatus = 122;

// The policy of plug-in `id` whose bundle folder is `bundle`, executable
// `program` and own folder `container`. The network follows the report's `network`; each kind of data
// in its `personal` adds that kind's stores, read-only.
// Requires: `verified` was returned by PluginVerifier::verify.
SandboxPolicy sandboxPolicy(const SignatureReport& verified, const std::string& id, const std::string& bundle,
                            const std::string& program, const std::string& container, const PersonalStores& stores);

// The launcher's arguments after its own name.
std::vector<std::string> launcherArguments(const SandboxPolicy& policy);

// The policy that launcherArguments wrote. nullopt with a sentence in
// `error` for anything else: an unknown or repeated option, a missing one,
// a path that is not absolute, a bound that is not a decimal number, an id
// that is empty, "." or "..", or holds "/".
std::optional<SandboxPolicy> policyFromArguments(const std::vector<std::string>& arguments, std::string& error);

}  // namespace sorvenix::platform::security
