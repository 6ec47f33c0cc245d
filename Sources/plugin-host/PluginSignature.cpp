/*
 * Translates between the host and the security layer's verifier in both directions. grantsOf()
 * turns a manifest into the grants that verify and check compare with, and asPluginError() wraps
 * each verifier call so that its refusals leave as PluginError. No signature is judged here.
 */
#include "plugin-host/PluginSignature.hpp"

#include "plugin-host/PluginError.hpp"

namespace sorvenix::host {
namespace {

using platform::security::PluginVerifier;
using platform::security::SignatureCheckError;
using platform::security::SignatureReport;

// Runs `check` with the verifier's refusal as the matching PluginError.
template <class Check>
auto asPluginError(Check check) -> decltype(check()) {
  // The return type follows `check`, so this also wraps the void PluginVerifier::check. Exceptions
  // other than SignatureCheckError pass through unchanged.
  try {
    return check();
  } catch (const SignatureCheckError& error) {
    if (error.kind() == SignatureCheckError::Kind::notSandboxed) throw PluginError::notSandboxed(error.what());
    throw PluginError::invalid(error.what());
  }
}

}  // namespace

platform::security::ManifestGrants grantsOf(const PluginManifest& manifest) {
  platform::security::ManifestGrants grants;
  grants.id = manifest.id;
  // Both the access section and each entry in it are optional; without the section, the grants
  // keep their own defaults.
  if (const auto& access = manifest.access) {
    grants.network = access->network.value_or(false);
    grants.personal = access->personal.value_or(std::vector<std::string>{});
    grants.automate = access->automate.value_or(std::vector<std::string>{});
  }
  return grants;
}

SignatureReport inspectSignature(const std::string& executable) {
  return asPluginError([&] { return PluginVerifier::inspect(executable); });
}

SignatureReport verifySignature(const std::string& executable, const PluginManifest& manifest, bool sandboxed) {
  // Capturing by reference is enough, because asPluginError() runs the lambda before it returns.
  return asPluginError([&] { return PluginVerifier::verify(executable, grantsOf(manifest), sandboxed); });
}

SignatureReport verifySignature(int fd, const std::string& executable, const PluginManifest& manifest, bool sandboxed) {
  return asPluginError([&] { return PluginVerifier::verify(fd, executable, grantsOf(manifest), sandboxed); });
}

void checkSignature(const SignatureReport& report, const PluginManifest& manifest, bool sandboxed) {
  asPluginError([&] { PluginVerifier::check(report, grantsOf(manifest), sandboxed); });
}

}  // namespace sorvenix::host
