// InstalledPlugin: one plug-in as the host knows it, rebuilt whole by every
// reload pass; InstallCandidate: a plug-in inspected for installation.
//
// Threads: plain values.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Security/Verifier/SignatureReport.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {

struct InstalledPlugin {
  // As loaded, with the user's keyword put in and the translation laid over it.
  PluginManifest manifest;
  std::string bundle;  // the bundle folder
  bool enabled = false;
  PluginManifest::Compatibility compatibility = PluginManifest::Compatibility::compatible();
  // The manifest's own keyword, present only while a chosen one replaces it.
  std::optional<std::string> declaredKeyword = {};
  bool builtIn = false;
  std::optional<std::string> builtInExecutable = {};
  // The plug-in's translated string table, sent in "initialize".
  std::optional<std::map<std::string, std::string>> strings = {};

  const std::string& id() const { return manifest.id; }
  // builtInExecutable, else the bundle folder + "/" + manifest.executable.
  std::string executable() const;

  friend bool operator==(const InstalledPlugin&, const InstalledPlugin&) = default;
};

struct InstallCandidate {
  PluginManifest manifest;
  std::string bundle;  // the bundle to install
  platform::security::SignatureReport signature;
  // Where an inspected archive was extracted, inside the plug-ins folder's
  // ".incoming"; removed when the candidate is discarded.
  std::optional<std::string> staging = {};
  // The folder the plug-in came in (PluginOrigins): by default the one that
  // holds what inspect read; `plugin run` names its project's.
  std::string origin = {};

  std::vector<std::string> warnings() const { return manifest.launchWarnings(); }
};

}  // namespace sorvenix::host
