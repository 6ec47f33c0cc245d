// The check of a plug-in executable's signature and entitlements against
// what its manifest declares, before the host runs it and when a bundle is
// checked, packed or installed.
//
// inspect reads the signature (Signatures/CodeSignature.hpp) into a
// SignatureReport; verify then holds the report against the manifest with
// eight rules in a fixed order, the first failure deciding. The check is
// one-sided: a manifest may declare more than the entitlements grant, never
// less. A valid signature proves only that the bytes and grants (and, for a
// developer's signature, every other file of the bundle) are the signer's; what the program may actually do is enforced by the sandbox
// launcher, built from the report that verify returned.
//
// Stateless; every function may run on several threads at once.
#pragma once

#include "Platform/Security/Signatures/CodeSignature.hpp"
#include "Platform/Security/Verifier/SignatureReport.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvenix::platform::security {

// What verify reads of a plug-in's manifest: its `id` and the grants its
// `access` declares. An absent `access`, `access.network`,
// `access.personal` or `access.automate` is written as false or empty: the
// rules treat absence as declaring nothing.
struct ManifestGrants {
  std::string id;
  bool network = false;
  std::vector<std::string> personal;
  std::vector<std::string> automate;
};

// A refused signature: `invalid` or, for a missing App Sandbox entitlement,
// `notSandboxed`; what() is the sentence that says why (without the
// "Invalid plugin: " or "Not sandboxed: " a plug-in error puts before it).
class SignatureCheckError : public std::runtime_error {
 public:
  enum class Kind { invalid, notSandboxed };
  SignatureCheckError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class PluginVerifier {
 public:
  PluginVerifier() = delete;

  // The entitlements that grant personal data, as (data name, entitlement
  // key), in report order; the data names are those of `access.personal`.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> personalEntitlements = {{
      {"calendars", "com.apple.security.personal-information.calendars"},
      {"contacts", "com.apple.security.personal-information.addressbook"},
  }};

  // The report of the executable at `path`. Throws SignatureCheckError
  // (invalid) with "<last path component> can't be read" when it cannot be
  // opened as a regular file; a missing or broken signature is no error but
  // a report with `valid` false.
  static SignatureReport inspect(const std::string& path);

  // The same for an executable already open at `fd` (read access), so that
  // what is checked is what that descriptor will run.
  static SignatureReport inspect(int fd, const std::string& path);

  // inspect, then the eight rules, then whether this process may execute
  // the file ("<name> isn't executable: …"); the report when all hold.
  // Throws SignatureCheckError with the first failing rule's kind and
  // sentence.
  // `sandboxed`: whether the App Sandbox entitlement is required (true for
  // every plug-in that is not built in).
  static SignatureReport verify(const std::string& path, const ManifestGrants& manifest, bool sandboxed);
  static SignatureReport verify(int fd, const std::string& path, const ManifestGrants& manifest, bool sandboxed);

  // The rules alone, on a report made by inspect (or by hand); throws as verify.
  static void check(const SignatureReport& report, const ManifestGrants& manifest, bool sandboxed);

  // The report that signing information amounts to (the pure half of inspect).
  static SignatureReport reportOf(const SigningInformation& information);

  // Removes the download quarantine attribute from `folder` and everything
  // below it, links themselves rather than their targets. Never fails:
  // paths without the attribute or that cannot be changed are passed over.
  static void clearQuarantine(const std::string& folder);
};

// The extended attribute that marks downloaded files until they are installed.
inline constexpr const char* quarantineAttribute = "user.sorvenix.quarantine";

}  // namespace sorvenix::platform::security
