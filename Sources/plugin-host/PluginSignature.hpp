// The signature check of a plug-in's executable against its manifest, in
// the host's terms: the security layer's PluginVerifier
// (Platform/Security/Verifier/PluginVerifier.hpp) reads the manifest's
// grants, and its refusals become PluginError::invalid or
// PluginError::notSandboxed with the same sentence.
//
// Threads: stateless; may run on several threads at once.
#pragma once

#include <string>

#include "Platform/Security/Verifier/PluginVerifier.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

// What the manifest declares that a signature may grant: its id and its
// access.network, access.personal and access.automate, absent read as
// false or empty.
platform::security::ManifestGrants grantsOf(const PluginManifest& manifest);

// PluginVerifier::inspect, verify and check with `manifest`'s grants.
// Errors: PluginError::invalid, or PluginError::notSandboxed when
// `sandboxed` requires the App Sandbox entitlement and it is missing.
platform::security::SignatureReport inspectSignature(const std::string& executable);
platform::security::SignatureReport verifySignature(const std::string& executable, const PluginManifest& manifest,
                                                    bool sandboxed);
// The same through a descriptor opened on the executable (read access),
// so that what is checked is what that descriptor will run.
platform::security::SignatureReport verifySignature(int fd, const std::string& executable,
                                                    const PluginManifest& manifest, bool sandboxed);
void checkSignature(const platform::security::SignatureReport& report, const PluginManifest& manifest, bool sandboxed);

}  // namespace sorvenix::host
