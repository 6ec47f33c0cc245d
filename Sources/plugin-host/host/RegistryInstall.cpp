// What the install path asks of the registry beyond its other operations:
// forgetting an uninstalled plug-in's state and secrets.
#include "plugin-host/host/PluginRegistry.hpp"

namespace sorvenix::host {

void PluginRegistry::forgetInState(const std::string& id) {
  core_.queue.sync([&] {
    core_.state.disabled.erase(id);
    core_.state.settings.erase(id);
    if (core_.state.addedFolders) core_.state.addedFolders->erase(id);
    if (core_.state.keywords) core_.state.keywords->erase(id);
    if (core_.state.shared) {
      core_.state.shared->erase(id);
      for (auto& [provider, consumers] : *core_.state.shared) consumers.erase(id);
    }
    if (core_.state.decided) {
      // Entries are "<provider> <consumer>"; ids hold no spaces.
      std::erase_if(*core_.state.decided,
                    [&](const std::string& entry) { return entry.starts_with(id + " ") || entry.ends_with(" " + id); });
    }
    core_.saveState();
  });
}

void PluginRegistry::removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys) {
  if (core_.secrets) core_.secrets->removeAll(id, secretKeys);
}

}  // namespace sorvenix::host
