// The install path: taking a plug-in from a bundle folder or a ".sorplugin"
// archive into the host's plug-ins directory and out again. These are the
// host's inspect, discard, install and uninstall; the host object holds one
// PluginInstaller over itself (InstallHost) and forwards to it.
//
// Places in the plug-ins directory:
//   .incoming/<UUID>                 staging folder of an unpacked archive,
//                                    and of a copy being installed
//   <id>.sorvenixplugin              an installed bundle
// and beside it ../Origins/<id>, the folder the plug-in came in
// (PluginOrigins), written by install and removed by uninstall.
// The host deletes ".incoming" whole when it is created on the directory,
// so whatever a crash leaves there is never loaded.
//
// An install never loses the working version: the candidate is copied
// beside the installed bundle, the copy is checked (links; its manifest,
// translated alike, against the candidate's; the signature against the
// manifest), and only then exchanged with the installed folder
// in one renameat2(RENAME_EXCHANGE); the old version is removed after. A
// copy that fails its checks is removed and never loaded; the installed
// version keeps running and loading as before.
//
// Errors: PluginError::invalid with localised texts, those of
// PluginArchive, PluginManifest, the signature check
// (PluginError::notSandboxed too), and std::filesystem::filesystem_error.
//
// Threads: runs on the caller's thread; never on the host's state queue
// (InstallHost). Distinct candidates may be handled at once; installing one
// plug-in id from two threads at once is the caller's to avoid.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/Packaging/InstallHost.hpp"

namespace sorvenix::host {

// Whether `manifest`'s minimumHost and maximumHost admit `hostVersion` (a
// host version that is no version number, such as "cli", admits every
// plug-in). Throws PluginError::invalid "<name> <version> needs Sorvenix
// <minimumHost> or later (this is <host>)" or "… was made for Sorvenix up to
// <maximumHost> (this is <host>)".
void checkHostFit(const PluginManifest& manifest, const std::string& hostVersion);

// Whether a plug-in signed by `team` may replace one signed by
// `installedTeam`: only when they are the same. Throws PluginError::invalid
// "the update isn't signed by the developer of the installed plugin
// (<installedTeam>)".
void requireSameDeveloper(const std::string& installedTeam, const std::optional<std::string>& team);

class PluginInstaller {
 public:
  static constexpr std::string_view incomingFolder = ".incoming";
  static constexpr std::string_view bundleExtension = "sorvenixplugin";

  // Requires: `host` outlives the installer.
  explicit PluginInstaller(InstallHost& host) : host_(host) {}

  // "<directory>/.incoming".
  std::string incoming() const;
  // "<directory>/<id>.sorvenixplugin".
  std::string installedBundle(const std::string& id) const;

  // Reads the plug-in at `source` (a bundle folder within the bounds of an
  // archive (BundleBounds.hpp), or an archive by its name, unpacked into a
  // new staging folder) and runs every check an
  // installation needs: the manifest and its ten rules (the modifiers of
  // other installed plug-ins are taken; the plug-in's own installed
  // version's are not), the host fit, the executable's signature (the App
  // Sandbox required) and, over an installed version signed by a developer,
  // that the same developer (team) signed this one; then lays the host
  // language's texts over the manifest. No staging folder survives a failure.
  InstallCandidate inspect(const std::string& source);

  // Removes the candidate's staging folder, if any; never fails.
  void discard(const InstallCandidate& candidate);

  // Installs the candidate (see above; its folder is held to the bounds
  // again before it is copied), reloads the host, drops the
  // plug-in's offered update and returns the plug-in as the host now holds
  // it. Throws "installed, but couldn't be loaded" when the reload skipped
  // it. Discards the candidate on every way out. The host's state (settings,
  // keyword, switches, sharing) is left as it was.
  InstalledPlugin install(const InstallCandidate& candidate);

  // Removes an installed plug-in with everything the host keeps for it. An
  // unknown id is no error and changes nothing; a built-in plug-in throws
  // "<name> comes with Sorvenix: switch it off instead" and changes nothing.
  // A failure to remove the bundle folder is thrown; after that nothing fails.
  void uninstall(const std::string& id);

 private:
  // `manifest` with the texts of `bundle`'s translation for the host's
  // language laid over it (PluginL10n), or as it is without one; `log` gets
  // the line of a translation file skipped (null: none).
  PluginManifest translated(PluginManifest manifest, const std::string& bundle,
                            const std::function<void(const std::string&)>& log) const;
  void verifyCopy(const std::string& copy, const InstallCandidate& candidate);
  void putInPlace(const std::string& copy, const std::string& destination);

  InstallHost& host_;
};

}  // namespace sorvenix::host
