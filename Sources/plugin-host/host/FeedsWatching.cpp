// Starting and stopping the feeds: item providers, indexers, the plug-in
// file watcher, copied-file watchers and refresh timers.
#include "plugin-host/host/PluginSupervisor.hpp"
#include "plugin-host/host/PluginFeeds.hpp"

namespace sorvenix::host {

// Sorts the enabled plug-ins in one pass: one that both indexes and provides items counts as an
// indexer only, so it is started once, at the end. Providers start whether or not there is an
// indexer.
void PluginFeeds::startIndexers(const std::string& watching, const std::optional<std::vector<std::string>>& excluding,
                                std::optional<double> latency) {
  const HostCore::PluginList list = core_.plugins();
  std::vector<InstalledPlugin> indexers;
  std::vector<InstalledPlugin> providers;
  for (const InstalledPlugin& plugin : *list) {
    if (!plugin.enabled) continue;
    if (plugin.manifest.indexer)
      indexers.push_back(plugin);
    else if (plugin.manifest.providesItems())
      providers.push_back(plugin);
  }
  const bool noWatcher = core_.queue.sync([&] { return watcher_ == nullptr; });
  // Called only so that withRunning brings the plug-in up. The body ignores its process, so a
  // start that gave none goes unnoticed here.
  const PluginSlot::RunningBody nothing = [](std::shared_ptr<PluginProcess>) {};
  for (const InstalledPlugin& provider : providers) services_.supervisor.withRunning(provider, nothing);
  watchCopiedFiles();
  services_.supervisor.startRefreshing();
  if (indexers.empty()) return;
  if (noWatcher) {
    const std::vector<std::string> exclusions = excluding ? *excluding : PluginFileWatcher::defaultExclusions();
    // A latency given by the caller wins; otherwise 5 s while saving energy and 1 s when not. It
    // is fixed when the watcher is made, so a later power change does not alter it here.
    const double seconds = latency ? *latency : (services_.supervisor.power().saveEnergy ? 5.0 : 1.0);
    // The callback uses `this`, so it first locks the weak reference; an event arriving after the
    // host is gone is dropped.
    auto watcher =
        std::make_shared<PluginFileWatcher>(watching, exclusions, seconds, [weak = core_.alive, this](DiskEvent event) {
          if (const auto host = weak.lock()) diskChanged(event);
        });
    // Stored before it starts, so that stopWatching can find it as soon as it runs.
    core_.queue.sync([&] { watcher_ = watcher; });
    watcher->start();
  }
  for (const InstalledPlugin& indexer : indexers) services_.supervisor.withRunning(indexer, nothing);
}

// Takes every watcher and timer out of the shared state in one hop and stops them after leaving
// the queue. A second call finds nothing and does nothing.
void PluginFeeds::stopWatching() {
  std::shared_ptr<PluginFileWatcher> watcher;
  std::map<std::string, std::shared_ptr<PluginFileWatcher>> copied;
  std::vector<platform::TimerToken> timers;
  core_.queue.sync([&] {
    watcher = std::move(watcher_);
    watcher_.reset();
    copied.swap(copiedWatchers_);
    for (auto& [id, slot] : core_.slots) {
      if (slot.refreshTimer) timers.push_back(*std::exchange(slot.refreshTimer, std::nullopt));
    }
  });
  if (watcher) watcher->stop();
  for (auto& [folder, copiedWatcher] : copied) copiedWatcher->stop();
  for (platform::TimerToken& timer : timers) timer.cancel();
}

// Null until startIndexers has met an enabled indexer, and again after stopWatching.
std::shared_ptr<PluginFileWatcher> PluginFeeds::fileWatcher() const {
  return core_.queue.sync([&] { return watcher_; });
}

}  // namespace sorvenix::host
