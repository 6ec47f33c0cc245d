// PluginHost: a plug-in's effective read roots from its manifest and the
// user's file switches.
#include "plugin-host/PluginHost.hpp"

#include "Platform/Paths/Paths.hpp"
#include "Platform/Security/Sandbox/SandboxPolicy.hpp"

namespace sorvenix::host {

// The two empty results inside the block differ: nullopt means the id is in filesOff and drops the
// manifest's own roots too, while an empty vector only means no folder was added. With manifest
// roots {A} and added folders {B} the result is {A, B}, manifest first; with the id in filesOff it
// is {}.
std::vector<std::string> PluginHost::roots(const PluginManifest& manifest) const {
  const std::string id = manifest.id;
  const auto added = queue_.sync([&]() -> std::optional<std::vector<std::string>> {
    if (state_.filesOff && state_.filesOff->contains(id)) return std::nullopt;
    if (!state_.addedFolders) return std::vector<std::string>{};
    const auto found = state_.addedFolders->find(id);
    return found == state_.addedFolders->end() ? std::vector<std::string>{} : found->second;
  });
  if (!added) return {};
  std::vector<std::string> list = manifest.readRoots();
  list.insert(list.end(), added->begin(), added->end());
  return list;
}

// With no filesOff set stored, the test is false and the plug-in may read, so absence means
// allowed.
bool PluginHost::readsFiles(const std::string& id) const {
  return queue_.sync([&] { return !(state_.filesOff && state_.filesOff->contains(id)); });
}

std::vector<std::string> PluginHost::addedFolders(const std::string& id) const {
  return queue_.sync([&] {
    if (!state_.addedFolders) return std::vector<std::string>{};
    const auto found = state_.addedFolders->find(id);
    return found == state_.addedFolders->end() ? std::vector<std::string>{} : found->second;
  });
}

// Refusals come before grants: a folder under one of the shipped places is turned down even when a
// read root covers it. An unknown id is refused at once. For a plug-in in filesOff, roots()
// returns an empty list, so files_ gets no root to allow the folder by.
bool PluginHost::mayLaunchIn(const std::string& id, const std::string& folder) const {
  const std::optional<InstalledPlugin> found = plugin(id);
  if (!found) return false;
  // Whatever lies under these a plug-in can write or ship.
  std::vector<std::string> shipped = {
      PluginFileAccess::resolvePath(platform::security::containerFolder(platform::paths::dataHome(), "")),
      PluginFileAccess::resolvePath(directory_)};
  if (builtIn_) shipped.push_back(PluginFileAccess::resolvePath(builtIn_->bundles));
  for (const std::string& place : shipped) {
    if (PluginFileAccess::covers(place, folder)) return false;
  }
  return files_->allows(folder, roots(found->manifest));
}

bool PluginHost::canAddFolders(const PluginManifest& manifest) { return !manifest.readRoots().empty(); }

// Either source is enough: read roots in the manifest, or at least one launch entry. A launch list
// that is present but empty counts as none.
bool PluginHost::hasFilesSource(const PluginManifest& manifest) {
  if (canAddFolders(manifest)) return true;
  return manifest.access && manifest.access->launch && !manifest.access->launch->empty();
}

}  // namespace sorvenix::host
