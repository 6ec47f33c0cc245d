// The user's file switches (file access on or off, added folders).
#include "plugin-host/host/PluginRegistry.hpp"

#include "plugin-host/host/PluginFeeds.hpp"

namespace sorvenix::host {

// Each switch changes the saved state, drops the plug-in's cache and looks up its live process in
// one turn on the core queue, and tells that process afterwards through the file feed. Only an
// indexer with read roots in its manifest is told: a resync when files become readable or the
// folders change, removals when access ends. Switching files off leaves the added folders stored,
// so switching on brings them back.
void PluginRegistry::setReadsFiles(const std::string& id, bool on) {
  const auto process = core_.queue.sync([&] {
    auto off = core_.state.filesOff.value_or(HostState::Ids{});
    if (on) {
      off.erase(id);
    } else {
      off.insert(id);
    }
    core_.state.filesOff = std::move(off);
    core_.saveState();
    core_.dropCache(id);
    return core_.liveProcess(id);
  });
  core_.writeLog(std::string("files ") + (on ? "readable by " : "no longer readable by ") + id);
  if (!process) return;
  const auto entry = core_.plugin(id);
  if (!entry || !entry->manifest.indexer) return;
  const auto roots = entry->manifest.readRoots();
  if (roots.empty()) return;
  if (on) {
    services_.feeds.deliverFileFeed(id, process, FileDelivery::resyncing("files"));
    return;
  }
  std::vector<kit::FileChange> removals;
  auto removal = [&](const std::string& path) {
    removals.push_back(kit::FileChange{.path = path, .change = kit::FileChange::Kind::removed, .folder = true});
  };
  // addedFolders gives the stored list whatever the switch says, so the user's folders are
  // withdrawn along with the manifest's own roots.
  for (const auto& root : roots) removal(root);
  for (const auto& folder : addedFolders(id)) removal(folder);
  services_.feeds.deliverFileFeed(id, process, FileDelivery::changing(std::move(removals)));
}

void PluginRegistry::setAddedFolders(const std::string& id, const std::vector<std::string>& folders) {
  const auto entry = core_.plugin(id);
  if (!entry || entry->manifest.readRoots().empty()) return;
  std::vector<std::string> list;
  for (const auto& folder : folders) {
    std::string resolved = PluginFileAccess::resolvePath(folder);
    // Compared after resolving, so two spellings that resolve to one path are stored once.
    if (std::find(list.begin(), list.end(), resolved) == list.end()) list.push_back(std::move(resolved));
  }
  // Counted now, as the lambda below moves list away.
  const std::size_t count = list.size();
  const auto process = core_.queue.sync([&] {
    auto added = core_.state.addedFolders.value_or(std::map<std::string, std::vector<std::string>>{});
    added[id] = std::move(list);
    // An empty list is stored as no entry at all.
    std::erase_if(added, [](const auto& pair) { return pair.second.empty(); });
    core_.state.addedFolders = std::move(added);
    core_.saveState();
    core_.dropCache(id);
    return core_.liveProcess(id);
  });
  core_.writeLog("folders added for " + id + ": " + std::to_string(count));
  if (process && entry->manifest.indexer && readsFiles(id)) {
    services_.feeds.deliverFileFeed(id, process, FileDelivery::resyncing("files"));
  }
}

}  // namespace sorvenix::host
