// A plug-in's effective read roots from its manifest and the user's file
// switches.
#include "plugin-host/host/PluginRegistry.hpp"

namespace sorvenix::host {

// Works out a plug-in's read roots: the manifest's own, followed by the folders the user added, or
// none while files are switched off. addedRoots folds both switches into one value, where nullopt
// means switched off and an empty list means nothing added, and rootsWith turns that value into
// the list.
std::vector<std::string> PluginRegistry::roots(const PluginManifest& manifest) const {
  return rootsWith(manifest, core_.queue.sync([&] { return addedRoots(manifest.id); }));
}

// Takes no turn on the queue itself, so the caller must already be on it, as roots is.
std::optional<std::vector<std::string>> PluginRegistry::addedRoots(const std::string& id) const {
  if (core_.state.filesOff && core_.state.filesOff->contains(id)) return std::nullopt;
  if (!core_.state.addedFolders) return std::vector<std::string>{};
  const auto found = core_.state.addedFolders->find(id);
  return found == core_.state.addedFolders->end() ? std::vector<std::string>{} : found->second;
}

std::vector<std::string> PluginRegistry::rootsWith(const PluginManifest& manifest,
                                                   const std::optional<std::vector<std::string>>& added) {
  if (!added) return {};
  std::vector<std::string> list = manifest.readRoots();
  list.insert(list.end(), added->begin(), added->end());
  return list;
}

// Reading is on by default: only an id in filesOff is off.
bool PluginRegistry::readsFiles(const std::string& id) const {
  return core_.queue.sync([&] { return !(core_.state.filesOff && core_.state.filesOff->contains(id)); });
}

// Ignores the switch, unlike addedRoots, so the folders can still be listed while files are off.
std::vector<std::string> PluginRegistry::addedFolders(const std::string& id) const {
  return core_.queue.sync([&] {
    if (!core_.state.addedFolders) return std::vector<std::string>{};
    const auto found = core_.state.addedFolders->find(id);
    return found == core_.state.addedFolders->end() ? std::vector<std::string>{} : found->second;
  });
}

bool PluginRegistry::canAddFolders(const PluginManifest& manifest) { return !manifest.readRoots().empty(); }

bool PluginRegistry::hasFilesSource(const PluginManifest& manifest) {
  if (canAddFolders(manifest)) return true;
  return manifest.access && manifest.access->launch && !manifest.access->launch->empty();
}

}  // namespace sorvenix::host
