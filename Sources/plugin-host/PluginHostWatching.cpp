// Starting and stopping the feeds: item providers, indexers, the plug-in
// file watcher, copied-file watchers and refresh timers.
#include "plugin-host/PluginHost.hpp"

namespace sorvenix::host {

// A plug-in that is both an indexer and an item provider is handled as an indexer only. Providers,
// copied-file watchers and refresh timers start even when there are no indexers; the disk watcher
// is made only for indexers.
void PluginHost::startIndexers(const std::string& watching, const std::optional<std::vector<std::string>>& excluding,
                               std::optional<double> latency) {
  const PluginList list = plugins();
  std::vector<InstalledPlugin> indexers;
  std::vector<InstalledPlugin> providers;
  for (const InstalledPlugin& plugin : *list) {
    if (!plugin.enabled) continue;
    if (plugin.manifest.indexer)
      indexers.push_back(plugin);
    else if (plugin.manifest.providesItems())
      providers.push_back(plugin);
  }
  const bool noWatcher = queue_.sync([&] { return watcher_ == nullptr; });
  // The body does nothing because withRunning is called here just to get the plug-in running.
  const RunningBody nothing = [](std::shared_ptr<PluginProcess>) {};
  for (const InstalledPlugin& provider : providers) withRunning(provider, nothing);
  watchCopiedFiles();
  startRefreshing();
  if (indexers.empty()) return;
  // A watcher already in place is kept, so the folder, exclusions and latency passed in this time
  // have no effect on it.
  if (noWatcher) {
    const std::vector<std::string> exclusions =
        excluding ? *excluding : PluginFileWatcher::defaultExclusions();
    // A latency given by the caller wins; otherwise it is 5 seconds while saving energy and 1
    // second when not.
    const double seconds = latency ? *latency : (power().saveEnergy ? 5.0 : 1.0);
    auto watcher = std::make_shared<PluginFileWatcher>(watching, exclusions, seconds,
                                                       [weak = weak_from_this()](DiskEvent event) {
                                                         if (const auto host = weak.lock()) host->diskChanged(event);
                                                       });
    // Stored before it starts, so that fileWatcher() and stopWatching() can find it by the time
    // events arrive.
    queue_.sync([&] { watcher_ = watcher; });
    watcher->start();
  }
  for (const InstalledPlugin& indexer : indexers) withRunning(indexer, nothing);
}

// Everything is taken out of the members inside the queue and stopped outside it, so stopping
// never holds the queue. A second call finds empty members and does nothing.
void PluginHost::stopWatching() {
  std::shared_ptr<PluginFileWatcher> watcher;
  std::map<std::string, std::shared_ptr<PluginFileWatcher>> copied;
  std::map<std::string, platform::TimerToken> timers;
  queue_.sync([&] {
    watcher = std::move(watcher_);
    watcher_.reset();
    copied.swap(copiedWatchers_);
    timers.swap(refreshTimers_);
  });
  if (watcher) watcher->stop();
  for (auto& [folder, copiedWatcher] : copied) copiedWatcher->stop();
  for (auto& [id, timer] : timers) timer.cancel();
}

// Null until a watcher has been stored, and again after stopWatching().
std::shared_ptr<PluginFileWatcher> PluginHost::fileWatcher() const {
  return queue_.sync([&] { return watcher_; });
}

}  // namespace sorvenix::host
