// What the install path asks of the host beyond its other operations:
// forgetting an uninstalled plug-in's state, stored items and secrets, and
// telling the owner that items changed.
#include "plugin-host/PluginHost.hpp"

namespace sorvenix::host {

void PluginHost::forgetInState(const std::string& id) {
  queue_.sync([&] {
    state_.disabled.erase(id);
    state_.settings.erase(id);
    if (state_.addedFolders) state_.addedFolders->erase(id);
    if (state_.keywords) state_.keywords->erase(id);
    if (state_.shared) {
      state_.shared->erase(id);
      for (auto& [provider, consumers] : *state_.shared) consumers.erase(id);
    }
    if (state_.decided) {
      // Entries are "<provider> <consumer>"; ids hold no spaces.
      std::erase_if(*state_.decided, [&](const std::string& entry) {
        return entry.starts_with(id + " ") || entry.ends_with(" " + id);
      });
    }
    saveState();
  });
}

void PluginHost::removeStoredItems(const std::string& id) { registry_->remove(id); }

void PluginHost::removeSecrets(const std::string& id, const std::vector<std::string>& secretKeys) {
  if (secrets_) secrets_->removeAll(id, secretKeys);
}

void PluginHost::itemsChanged(const std::string& id) {
  if (onItemsChange) onItemsChange(id);
}

}  // namespace sorvenix::host
