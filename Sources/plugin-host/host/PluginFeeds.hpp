// PluginFeeds: the host's service over what plug-ins get of files: the
// feed to indexers with its outboxes, delivery and battery pause, and what
// each plug-in may see of disk changes (FeedsDelivery.cpp); the plug-in file
// watcher and starting the feeds (FeedsWatching.cpp); copies of the files
// plug-ins list and their watchers (FeedsCopies.cpp); "host.files",
// "host.text" and how deliveries leave the host (FeedsFileRequests.cpp).
//
// Threads: queue order is a watcher's queue, then the deliveries queue
// "sorvenix.plugins.deliveries", then the state queue, never the reverse.
// So nothing here may be called from the state queue, and only diskChanged
// and copiedFileChanged run on a watcher's queue (their watchers call
// them). The watchers are confined to the state queue; the copy locks are
// guarded by their mutex.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Dispatch/GlobalQueue.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "plugin-host/FileAccessSeams.hpp"
#include "plugin-host/InstalledPlugin.hpp"
#include "plugin-host/PendingFeed.hpp"
#include "plugin-host/PluginFileWatcher.hpp"
#include "plugin-host/PluginProcess.hpp"
#include "plugin-host/host/HostCore.hpp"
#include "plugin-host/host/HostServices.hpp"
#include "plugin-host/host/KeyedSerialWork.hpp"
#include "plugin-kit/Outcome.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::host {

class PluginFeeds {
 public:
  using TextReply = std::function<void(const kit::Outcome& outcome)>;

  PluginFeeds(HostCore& core, const HostServices& services);
  PluginFeeds(const PluginFeeds&) = delete;
  PluginFeeds& operator=(const PluginFeeds&) = delete;

  // ---- The feed to indexers.

  // Merges `delivery` into the plug-in's outbox and, unless the plug-in is
  // an indexer paused on battery ("whenOnBattery": "pause"), delivers the
  // outbox to `process` at once. Waits for the deliveries queue.
  void send(const Delivery& delivery, const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process);

  // Delivers the outboxes held for running indexers that are no longer
  // paused. The caller runs it on the deliveries queue (deliverHeld does).
  void flushOutboxes();
  // flushOutboxes on the deliveries queue; waits for it.
  void deliverHeld();

  // The plug-in file watcher's events, to every enabled indexer: the changes
  // it may see, or a resync "overflow" for a lost track. An indexer that is
  // not running loses the delivery and is started again, at most once per
  // restartInterval.
  void diskChanged(const DiskEvent& event);

  // The changes a plug-in with `manifest` may see: within its roots, of its
  // kinds, not excluded (removals pass the exclusion); a removed folder that
  // holds some of its roots becomes the removal of each of those roots.
  std::vector<kit::FileChange> visible(const std::vector<kit::FileChange>& changes,
                                       const PluginManifest& manifest) const;

  // A resync with `reason` to every running indexer.
  void indexChanged(const std::string& reason);

  // The enabled indexers with a live process, in installed order.
  std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> runningIndexers() const;

  // A started indexer's first delivery, before the start's waiters run: the
  // initial listing on its first start ever (recorded in the state), else a
  // resync "start".
  void indexerStarted(const InstalledPlugin& plugin, const std::shared_ptr<PluginProcess>& process);

  // ---- Watching.

  // Starts item providers, copied-file watchers, refresh timers, and, when
  // there are enabled indexers, the one plug-in file watcher over `watching`
  // (`excluding` absent: the home folder's defaults; `latency` absent: by
  // power state) and the indexers. A watcher already there is kept.
  void startIndexers(const std::string& watching, const std::optional<std::vector<std::string>>& excluding,
                     std::optional<double> latency);

  // Stops the plug-in file watcher, the copied-file watchers and the
  // refresh timers. Processes keep running.
  void stopWatching();

  // The plug-in file watcher while watching (for tests and the host's owner).
  std::shared_ptr<PluginFileWatcher> fileWatcher() const;
  // The same, on the state queue.
  const std::shared_ptr<PluginFileWatcher>& watcherOnQueue() const { return watcher_; }

  // ---- Copied files.

  // Where a plug-in's copies go: for a built-in plug-in the private
  // temporary folder + "Sorvenix Plugin Copies/<id>" (nullopt when that
  // folder is refused as unsafe), else its executable's folder + ".copies".
  static std::optional<std::string> copiesFolder(const InstalledPlugin& plugin);

  // "host.copy": checks every path against the manifest's access.files
  // (RPCError::denied naming the first that is not there; nothing touched),
  // replaces the plug-in's copies with fresh ones of the paths that are
  // regular files ("x.db", then "_x.db" for a second of the same name), and
  // answers them. Sources are opened without following a link, copies made
  // 0600 with O_EXCL; a copy that fails is RPCError::internalError. Calls of
  // one plug-in run one after the other. Any thread but the state queue.
  kit::HostCopyResult copy(const std::vector<std::string>& paths, const InstalledPlugin& plugin);

  // A 3-second watcher per folder that holds copied files of enabled
  // plug-ins, made where there is none yet.
  void watchCopiedFiles();

  // A copied-file watcher's event, as "files.changed" through the outbox to
  // each running plug-in whose copied files it concerns.
  void copiedFileChanged(const DiskEvent& event, const std::string& folder);

  // ---- File requests.

  // host.text requests of one plug-in that may wait behind its running one;
  // one more is refused.
  static constexpr std::size_t maxWaitingTexts = 1024;

  // Installs "host.files", "host.text" and "items.changed" on a new connection.
  void serveFiles(kit::RPCConnection& connection, const InstalledPlugin& plugin);

  // "host.files": one page of the files within the plug-in's roots and
  // kinds, its shared items after the last one. Throws kit::RPCError.
  kit::HostFilesResult hostFiles(const kit::Params& params, const PluginManifest& manifest);
  // "host.text": the text of a file within the roots and grants, or of a
  // shared item; answers through `reply` exactly once, maybe later on
  // another thread. Blocks while the text is extracted. The connection's
  // handler runs one request of a plug-in at a time (KeyedSerialWork).
  void hostText(const kit::Params& params, const PluginManifest& manifest, TextReply reply);

  // Hands a delivery to deliverFiles (HostOptions), else to the plug-in's
  // feed (send), else, for a plug-in no longer installed, straight to its
  // connection.
  void deliverFileFeed(const std::string& id, const std::shared_ptr<PluginProcess>& process, FileDelivery delivery);

 private:
  using Clock = std::chrono::steady_clock;

  // On the deliveries queue: writes the outbox to the process.
  void deliver(const PendingFeed& outbox, const std::shared_ptr<PluginProcess>& process);
  // On the state queue: whether `plugin` is held back by the battery now.
  bool pausedNow(const InstalledPlugin& plugin) const;
  // On the state queue: the plug-in's read roots with the user's added
  // folders; none while its file access is off.
  std::vector<std::string> feedRoots(const PluginManifest& manifest) const;

  HostCore& core_;
  const HostServices services_;
  platform::SerialQueue deliveries_{"sorvenix.plugins.deliveries"};

  // ---- Confined to the state queue.
  std::shared_ptr<PluginFileWatcher> watcher_;
  std::map<std::string, std::shared_ptr<PluginFileWatcher>> copiedWatchers_;  // folder → its watcher

  KeyedSerialWork textRequests_{platform::globalQueue(platform::QoS::utility), maxWaitingTexts};

  // One lock per plug-in that serialises its host.copy calls.
  std::mutex copyLocksMutex_;
  std::map<std::string, std::shared_ptr<std::mutex>> copyLocks_;  // guarded by copyLocksMutex_
};

}  // namespace sorvenix::host
