// PluginFileWatcher: the file changes below one folder, as the indexer
// plug-ins and the watchers of copied files receive them: lists of per-file
// changes (created, modified, removed, with size and modification time) or
// the single signal that events were lost.
//
// Events come from a journal of the folder's file events
// (Platform/FileEvents/EventJournal.hpp), opened at the first start and kept
// until the watcher is destroyed: stop() only stops delivering, so a later
// start() takes up after lastEventId and delivers what happened meanwhile,
// and setLatency() delivers what was gathered before it changes the window,
// so neither loses an event. A start from before what the journal keeps
// (more than its capacity happened while stopped) is a lost track. Events are
// gathered per path, flags ORed, from the first event after a quiet period
// until `latency` seconds later, then delivered as one batch.
//
// Threads: all stream work and onEvent run on the watcher's own serial queue
// "sorvenix.plugins.watcher". start(), stop(), setLatency() and the
// destructor wait for that queue, so onEvent must not call them on its own
// watcher, except that destroying the watcher from inside onEvent is allowed
// (it then stops in place without waiting). The static functions are pure
// apart from their file-system reads and may run anywhere.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/FileEvents/EventFlags.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::host {

struct DiskEvent {
  enum class Kind { changes, lostTrack };
  Kind kind = Kind::changes;
  std::vector<kit::FileChange> changes = {};  // non-empty for `changes`

  static DiskEvent lostTrack() { return {Kind::lostTrack, {}}; }
};

class PluginFileWatcher {
 public:
  using OnEvent = std::function<void(DiskEvent)>;
  using Event = std::pair<std::string, platform::fileevents::EventFlags>;  // (path, flags)

  // The most exclusions a watcher takes; later ones are dropped.
  static constexpr std::size_t maxExclusions = 8;
  // Events that say the track was lost: mustScanSubDirs, userDropped,
  // kernelDropped, rootChanged.
  static constexpr platform::fileevents::EventFlags lostTrackMask = 0x27;

  // Resolves root and exclusions (realpath, else the standardised path with
  // "~" expanded), keeps the first eight exclusions; does not start.
  PluginFileWatcher(const std::string& root, const std::vector<std::string>& excluded, double latency, OnEvent onEvent);
  ~PluginFileWatcher();
  PluginFileWatcher(const PluginFileWatcher&) = delete;
  PluginFileWatcher& operator=(const PluginFileWatcher&) = delete;

  const std::string& root() const;
  const std::vector<std::string>& excluded() const;
  double latency() const;             // read on the queue
  std::uint64_t lastEventId() const;  // read on the queue; all bits set before the first event

  // Starts delivering (a second start does nothing). A root that cannot be
  // watched leaves the watcher stopped, silently; start() may be tried again.
  void start();
  // Stops delivering; lastEventId stays.
  void stop();
  // Seconds to gather events. A new value delivers what is gathered first.
  void setLatency(double seconds);

  // The busiest folders of the user's home, which no indexer needs: the
  // caches ($XDG_CACHE_HOME, and ~/.cache, which tools use whatever that
  // says), the applications' data with this one's plug-ins, items and
  // containers and the trash ($XDG_DATA_HOME), and the logs
  // ($XDG_STATE_HOME). Each XDG folder from the environment, else its
  // default below $HOME; resolved as the constructor resolves; none twice.
  static std::vector<std::string> defaultExclusions();
  // One batch turned into file changes: the first event of a path decides,
  // by lstat and its flags; a created or moved-in folder becomes its files.
  static std::vector<kit::FileChange> changes(const std::vector<Event>& batch);
  // Every regular file below `folder` (links not followed), as created.
  static std::vector<kit::FileChange> filesBelow(const std::string& folder);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace sorvenix::host
