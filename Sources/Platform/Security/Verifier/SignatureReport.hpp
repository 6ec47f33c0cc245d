// What the check of a plug-in executable's signature found: whether the
// signature holds, who signed it, and what its entitlements grant, in the
// manifest's vocabulary. A plain value; equality compares every field.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sorvenix::platform::security {

struct SignatureReport {
  bool valid = false;
  bool adhoc = false;
  // A developer's signature of the executable alone, which leaves its
  // bundle's manifest and other files unsealed.
  bool executableOnly = false;
  std::optional<std::string> teamId;
  bool sandboxed = false;
  bool network = false;
  std::optional<std::string> bundleId;
  std::vector<std::string> personal;  // in the order of PluginVerifier::personalEntitlements
  std::vector<std::string> automate;  // bundle ids of applications it may send events to

  friend bool operator==(const SignatureReport&, const SignatureReport&) = default;
};

}  // namespace sorvenix::platform::security
