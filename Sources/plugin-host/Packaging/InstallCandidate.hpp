// InstallCandidate: a plug-in inspected for installation (PluginInstaller),
// shown to the user (name, version, permissions, signature, warnings) and
// then installed or discarded. While it lives it owns its staging folder,
// the unpacked archive in the plug-ins directory's ".incoming".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Security/Verifier/SignatureReport.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

struct InstallCandidate {
  PluginManifest manifest;  // validated, translated into the host's language
  std::string bundle;       // the folder to install
  platform::security::SignatureReport signature;
  std::optional<std::string> staging;  // absent when the source was a folder

  std::vector<std::string> warnings() const { return manifest.launchWarnings(); }
};

}  // namespace sorvenix::host
