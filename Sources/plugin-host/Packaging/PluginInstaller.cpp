/*
 * Installs plug-ins in two steps and removes them again. inspect unpacks an archive into a staging
 * folder, or takes a folder as it stands, checks it and returns a candidate; install then copies
 * the candidate's bundle, checks the copy afresh and swaps it into the host's directory. Staging
 * and copies live under the incoming folder with random names. A candidate must end in install or
 * discard, or its staging folder stays behind. The host object supplies the installed plug-ins and
 * is told to stop, reload and forget them as files change.
 */
#include "plugin-host/Packaging/PluginInstaller.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

#include "Platform/Files/CopyTree.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Security/Verifier/PluginVerifier.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/Packaging/BundleBounds.hpp"
#include "plugin-host/Packaging/BundleLinks.hpp"
#include "plugin-host/Packaging/PluginArchive.hpp"
#include "Platform/Random/RandomUUID.hpp"
#include "plugin-host/PluginError.hpp"
#include "plugin-host/PluginL10n.hpp"
#include "plugin-host/PluginOrigins.hpp"
#include "plugin-host/PluginSignature.hpp"

namespace sorvenix::host {
namespace {

namespace fs = std::filesystem;
using platform::localization::localized;

// Used while another error is on its way or after the work is done, so its own failure is dropped.
// A path that doesn't exist is no error.
void removeQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// Runs `cleanUp` when the scope ends, however it ends.
template <class F>
struct Finally {
  F cleanUp;
  ~Finally() { cleanUp(); }
};
template <class F>
Finally(F) -> Finally<F>;

// A plug-in installed over another of its id inherits its settings,
// secrets, keyword and sharing decisions: only the developer who signed the
// installed one may do that. An installed copy without a developer
// signature, or one that cannot be read any more, binds nobody.
void checkSameDeveloper(const platform::security::SignatureReport& signature,
                        const std::optional<InstalledPlugin>& installed) {
  // A first install has no earlier signer to compare with, and a built-in copy isn't compared
  // either.
  if (!installed || installed->builtIn) return;
  std::optional<std::string> team;
  try {
    team = inspectSignature(installed->executable()).teamId;
  } catch (const PluginError&) {
    return;
  }
  if (team) requireSameDeveloper(*team, signature.teamId);
}

}  // namespace

// Refuses a manifest whose version bounds leave out this host, naming the bound that failed; any
// other result passes.
void checkHostFit(const PluginManifest& manifest, const std::string& hostVersion) {
  const PluginManifest::Compatibility fit = manifest.compatibility(hostVersion);
  if (fit.kind == PluginManifest::Compatibility::Kind::needsNewer) {
    throw PluginError::invalid(localized("{0} {1} needs Sorvenix {2} or later (this is {3})",
                                         "Installing: a plugin (name, version) needs a newer host (its minimum, "
                                         "this host's version)",
                                         {manifest.name, manifest.version, fit.bound, hostVersion}));
  }
  if (fit.kind == PluginManifest::Compatibility::Kind::needsOlder) {
    throw PluginError::invalid(localized("{0} {1} was made for Sorvenix up to {2} (this is {3})",
                                         "Installing: a plugin (name, version) needs an older host (its maximum, "
                                         "this host's version)",
                                         {manifest.name, manifest.version, fit.bound, hostVersion}));
  }
}

void requireSameDeveloper(const std::string& installedTeam, const std::optional<std::string>& team) {
  // An empty optional never equals a string, so an update without a team is refused just like one
  // from another team.
  if (team == installedTeam) return;
  throw PluginError::invalid(localized("the update isn't signed by the developer of the installed plugin ({0})",
                                       "Updating a plugin: the update's signer differs (the installed signer's team)",
                                       {installedTeam}));
}

// Lays the bundle's translation for the host's language over the manifest. Without one, the
// manifest comes back unchanged.
PluginManifest PluginInstaller::translated(PluginManifest manifest, const std::string& bundle,
                                           const std::function<void(const std::string&)>& log) const {
  if (const std::optional<PluginL10n> overlay = PluginL10n::load(bundle, host_.language(), log)) {
    return overlay->apply(manifest);
  }
  return manifest;
}

std::string PluginInstaller::incoming() const { return host_.directory() + "/" + std::string(incomingFolder); }

std::string PluginInstaller::installedBundle(const std::string& id) const {
  return host_.directory() + "/" + id + "." + std::string(bundleExtension);
}

// Nothing in the installed set changes here. On success the staging folder is kept, as the
// candidate's bundle lies in it; on any failure it is removed before the error goes on.
InstallCandidate PluginInstaller::inspect(const std::string& source) {
  std::optional<std::string> staging;
  std::string bundle = source;
  if (PluginArchive::isArchive(source)) {
    staging = incoming() + "/" + platform::randomUUID();
    try {
      bundle = PluginArchive::extract(source, *staging);
    } catch (...) {
      // A failed extraction leaves what it had unpacked, and removing that is the caller's part.
      removeQuietly(*staging);
      throw;
    }
  } else {
    // A folder never passes through the archive's limits, so its bounds are checked here instead.
    // No staging exists yet, so a throw leaves nothing to clean.
    checkBundleBounds(bundle);
  }
  try {
    PluginManifest manifest = PluginManifest::load(bundle);
    std::set<std::string> taken = core::Query::reservedModifiers();
    std::optional<InstalledPlugin> replaced;
    for (InstalledPlugin& plugin : host_.installed()) {
      if (plugin.manifest.id == manifest.id) {
        if (!replaced) replaced = std::move(plugin);
        // The plug-in being replaced keeps its modifiers out of the taken set; otherwise an update
        // would clash with its own older version. Those of every other installed plug-in count as
        // taken, together with the reserved ones.
        continue;
      }
      const std::vector<std::string> modifiers = plugin.manifest.modifiers();
      taken.insert(modifiers.begin(), modifiers.end());
    }
    manifest.validate(taken, false);
    checkHostFit(manifest, host_.hostVersion());
    platform::security::SignatureReport signature = verifySignature(bundle + "/" + manifest.executable, manifest, true);
    checkSameDeveloper(signature, replaced);
    // Translation comes last, so the checks above see the manifest as the bundle states it.
    manifest = translated(std::move(manifest), bundle, [this](const std::string& line) { host_.log(line); });
    return {std::move(manifest), bundle, std::move(signature), staging, PluginOrigins::of(source)};
  } catch (...) {
    if (staging) removeQuietly(*staging);
    throw;
  }
}

// Only staging made by inspect is deleted; a folder given by the user has none and is left alone.
void PluginInstaller::discard(const InstallCandidate& candidate) {
  if (candidate.staging) removeQuietly(*candidate.staging);
}

// The copy is what will run: its files are checked, not the candidate's,
// which (for a folder given by the user) may have changed since inspect.
void PluginInstaller::verifyCopy(const std::string& copy, const InstallCandidate& candidate) {
  checkBundleLinks(fs::canonical(copy).string());
  // Laid over as inspect laid the candidate's, so that a translated launch
  // title reads as unchanged while a changed one (or changed access) does not.
  const PluginManifest copied = translated(PluginManifest::load(copy), copy, nullptr);
  // The id decides where the copy goes, the executable which file is verified below, and the
  // access what the plug-in may reach, so none may differ from what inspect returned.
  if (copied.id != candidate.manifest.id || copied.executable != candidate.manifest.executable ||
      copied.access != candidate.manifest.access) {
    throw PluginError::invalid(
        localized("the plugin changed after it was checked", "Installing: the bundle changed since it was inspected"));
  }
  verifySignature(copy + "/" + candidate.manifest.executable, candidate.manifest, true);
}

// One rename swaps the checked copy in: a reader of the directory sees the
// old bundle or the new one, never none or half of one.
void PluginInstaller::putInPlace(const std::string& copy, const std::string& destination) {
  // RENAME_EXCHANGE needs both paths to exist, so ENOENT normally means a first install, which the
  // plain rename below handles. Both paths lie under the host's directory because a rename can't
  // cross file systems.
  if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, destination.c_str(), RENAME_EXCHANGE) == 0) {
    removeQuietly(copy);  // now the old version
    return;
  }
  if (errno != ENOENT)
    throw fs::filesystem_error("exchange", copy, destination, std::error_code(errno, std::generic_category()));
  // RENAME_NOREPLACE makes this fail if something appeared at the destination after the exchange
  // was tried, instead of overwriting it unseen.
  if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
    throw fs::filesystem_error("rename", copy, destination, std::error_code(errno, std::generic_category()));
  }
}

InstalledPlugin PluginInstaller::install(const InstallCandidate& candidate) {
  // Declared first so that the candidate's staging goes on every way out, by return or by throw.
  // The candidate's bundle must not be used after install.
  Finally discardCandidate{[&] { discard(candidate); }};
  const std::string& id = candidate.manifest.id;
  host_.stop(id);
  fs::create_directories(incoming());
  const std::string copy = incoming() + "/" + platform::randomUUID();
  try {
    // Again: a folder given by the user may have grown since inspect.
    checkBundleBounds(candidate.bundle);
    platform::files::copyTree(candidate.bundle, copy);
    platform::security::PluginVerifier::clearQuarantine(copy);
    verifyCopy(copy, candidate);
    putInPlace(copy, installedBundle(id));
  } catch (...) {
    // The swap is the last step in the block, so a failure before it leaves the installed bundle
    // untouched and only the copy has to go.
    removeQuietly(copy);
    throw;
  }
  // The origin is only a record: failing to write it is logged and the install goes on.
  if (!candidate.origin.empty() && !PluginOrigins::record(host_.directory(), id, candidate.origin)) {
    host_.log("plugin " + id + ": can't record the folder it came from");
  }
  // The host must read its directory again before the new plug-in can be found in its list below.
  host_.reload();
  host_.updateInstalled(id);
  for (InstalledPlugin& plugin : host_.installed()) {
    if (plugin.manifest.id == id) return std::move(plugin);
  }
  throw PluginError::invalid(
      localized("installed, but couldn't be loaded", "Installing: the host skipped the plugin it just installed"));
}

void PluginInstaller::uninstall(const std::string& id) {
  std::optional<InstalledPlugin> plugin;
  for (InstalledPlugin& each : host_.installed()) {
    if (each.manifest.id == id) {
      plugin = std::move(each);
      break;
    }
  }
  // An unknown id is no error, so uninstalling twice does nothing the second time.
  if (!plugin) return;
  if (plugin->builtIn) {
    throw PluginError::invalid(localized("{0} comes with Sorvenix: switch it off instead",
                                         "Uninstalling: a built-in plugin (its name) cannot be removed",
                                         {plugin->manifest.name}));
  }
  host_.stop(id);
  // The bundle goes before the records. If its removal throws, the plug-in's origin, state, stored
  // items and secrets are still there.
  fs::remove_all(plugin->bundle);
  PluginOrigins::forget(host_.directory(), id);
  if (plugin->manifest.providesItems()) host_.itemsGone(id);
  host_.forgetInState(id);
  host_.removeStoredItems(id);
  // The secret keys come from the manifest read before the bundle was deleted, which is why the
  // plug-in's record is held in a local variable until here.
  std::vector<std::string> secretKeys;
  for (const PluginManifest::Setting& setting :
       plugin->manifest.settings.value_or(std::vector<PluginManifest::Setting>{})) {
    if (setting.isSecret()) secretKeys.push_back(setting.key);
  }
  host_.removeSecrets(id, secretKeys);
  host_.reload();
  host_.itemsChanged(id);
}

}  // namespace sorvenix::host
