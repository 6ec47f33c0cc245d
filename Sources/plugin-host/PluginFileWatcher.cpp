/*
 * Turns the file events a journal records below a folder into batches for onEvent. The journal's
 * listener only posts schedule to the serial queue; schedule arms one timer, drain reads what lies
 * after readFrom, and handle either signals a lost track or calls changes, which weighs each
 * path's flags against what lstat finds. The state sits in Core, which the listener and timer
 * reach weakly, and the public calls enter its mutable part through sync on that queue. The Core
 * methods therefore expect to be on the queue already.
 */
#include "plugin-host/PluginFileWatcher.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/FileEvents/EventJournal.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::host {

using kit::FileChange;
using platform::fileevents::EventId;
namespace flag = platform::fileevents::eventflag;

namespace {

// Roots, exclusions and the default list all pass through here, so the duplicate test in
// defaultExclusions compares paths of one form.
std::string resolvedPath(const std::string& path) {
  return platform::paths::resolved(platform::paths::expandingTilde(path));
}

// A double near 1.7e9 seconds has steps of about 0.24 microseconds, so the last nanosecond digits
// are rounded: 1700000000 s and 500000000 ns give 1700000000.5.
double secondsOf(const timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

// The callers check S_ISREG first, so st_size is a file's length.
FileChange fileChange(const std::string& path, FileChange::Kind kind, const struct stat& st) {
  return FileChange{path, kind, std::nullopt, static_cast<std::int64_t>(st.st_size), secondsOf(st.st_mtim)};
}

}  // namespace

// Shared with the queue's work items and the journal's listener, which hold
// it weakly; touched only on the queue apart from the constants.
struct PluginFileWatcher::Core {
  // Written only in the constructor, as is excluded, which is why their getters return references
  // without a hop to the queue.
  std::string root;
  std::vector<std::string> excluded;
  OnEvent onEvent;
  // Shared so that the journal's listener can own the queue without owning Core.
  std::shared_ptr<platform::SerialQueue> queue = std::make_shared<platform::SerialQueue>("sorvenix.plugins.watcher");

  // On the queue:
  double latency = 1;
  std::shared_ptr<platform::fileevents::EventJournal> journal;
  bool started = false;
  // True from schedule until drain or stopLocked; at most one gathering window is open at a time.
  bool drainPending = false;
  platform::TimerToken drainTimer;
  // Stays sinceNow until a batch or a lost track has been reported; a later start resumes from it.
  EventId lastEventId = platform::fileevents::sinceNow;
  // Where the next reading begins. It moves with each reading, even an empty one, so it can be
  // ahead of lastEventId.
  EventId readFrom = 0;

  void startLocked(const std::shared_ptr<Core>& self);
  void stopLocked();
  void schedule(const std::shared_ptr<Core>& self);
  void drain();
  void handle(const std::vector<Event>& batch);
};

void PluginFileWatcher::Core::startLocked(const std::shared_ptr<Core>& self) {
  if (started) return;
  if (!journal) {
    platform::fileevents::EventJournal::Options options;
    options.root = root;
    options.excluded = excluded;
    int error = 0;
    journal = platform::fileevents::EventJournal::open(std::move(options), &error);
    if (!journal) return;
  }
  // sinceNow is a marker and not a position, so it is replaced by the current id. After a stop at
  // lastEventId 120, events 121 to 130 are read by the next start.
  readFrom = lastEventId == platform::fileevents::sinceNow ? platform::fileevents::currentEventId() : lastEventId;
  started = true;
  // Core owns the journal and the journal holds the listener, so a strong pointer here would be a
  // cycle that keeps Core alive.
  std::weak_ptr<Core> weak = self;
  journal->setListener([weak, queue = queue] {
    queue->async([weak] {
      if (const auto core = weak.lock()) core->schedule(core);
    });
  });
  // Events recorded while stopped raise no new call of the listener, so the first reading is
  // arranged here.
  schedule(self);
}

void PluginFileWatcher::Core::stopLocked() {
  if (!started) return;
  started = false;
  drainPending = false;
  drainTimer.cancel();
  journal->setListener({});
}

void PluginFileWatcher::Core::schedule(const std::shared_ptr<Core>& self) {
  // Later events don't extend the window: with latency 1, events at 0, 0.4 and 0.9 s go out
  // together at 1 s, and one at 1.2 s opens a window until 2.2 s.
  if (!started || drainPending) return;
  drainPending = true;
  const auto delay = std::chrono::duration<double>(latency > 0 ? latency : 0);
  drainTimer = queue->asyncAfter(std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay),
                                 [weak = std::weak_ptr<Core>(self)] {
                                   // The locked pointer keeps Core alive through the call even if
                                   // onEvent destroys the watcher, as drain still writes
                                   // lastEventId afterwards. The drainPending test makes a
                                   // callback that runs after a stop do nothing.
                                   if (const auto core = weak.lock(); core && core->drainPending) core->drain();
                                 });
}

void PluginFileWatcher::Core::drain() {
  // Cleared first; left set, it would make schedule turn away every later event.
  drainPending = false;
  if (!started) return;
  platform::fileevents::EventJournal::Reading reading = journal->after(readFrom);
  readFrom = reading.last;
  if (reading.lost) {
    lastEventId = reading.last;
    onEvent(DiskEvent::lostTrack());
    return;
  }
  if (reading.events.empty()) return;
  std::vector<Event> batch;
  batch.reserve(reading.events.size());
  for (platform::fileevents::FileEvent& e : reading.events) batch.emplace_back(std::move(e.path), e.flags);
  handle(batch);
  lastEventId = reading.last;
}

void PluginFileWatcher::Core::handle(const std::vector<Event>& batch) {
  for (const Event& e : batch) {
    // One flagged event outweighs the whole batch: its other changes are dropped, because a list
    // with gaps can't stand for the folder's state.
    if (e.second & lostTrackMask) {
      onEvent(DiskEvent::lostTrack());
      return;
    }
  }
  std::vector<FileChange> list = changes(batch);
  if (!list.empty()) onEvent(DiskEvent{DiskEvent::Kind::changes, std::move(list)});
}

PluginFileWatcher::PluginFileWatcher(const std::string& root, const std::vector<std::string>& excluded, double latency,
                                     OnEvent onEvent)
    : core_(std::make_shared<Core>()) {
  // Core is filled without the queue because nothing else can reach it before the constructor
  // returns.
  core_->root = resolvedPath(root);
  for (std::size_t i = 0; i < excluded.size() && i < maxExclusions; ++i)
    core_->excluded.push_back(resolvedPath(excluded[i]));
  core_->latency = latency;
  core_->onEvent = std::move(onEvent);
}

PluginFileWatcher::~PluginFileWatcher() {
  // From inside onEvent the queue is busy with this very call: stop in
  // place; the queue's thread lets itself go once the last owner has.
  if (core_->queue->isCurrent()) {
    core_->stopLocked();
  } else {
    core_->queue->sync([&] { core_->stopLocked(); });
  }
}

const std::string& PluginFileWatcher::root() const { return core_->root; }
const std::vector<std::string>& PluginFileWatcher::excluded() const { return core_->excluded; }
double PluginFileWatcher::latency() const {
  return core_->queue->sync([&] { return core_->latency; });
}
std::uint64_t PluginFileWatcher::lastEventId() const {
  return core_->queue->sync([&] { return core_->lastEventId; });
}

void PluginFileWatcher::start() {
  core_->queue->sync([&] { core_->startLocked(core_); });
}

void PluginFileWatcher::stop() {
  core_->queue->sync([&] { core_->stopLocked(); });
}

void PluginFileWatcher::setLatency(double seconds) {
  core_->queue->sync([&] {
    Core& core = *core_;
    if (seconds == core.latency) return;
    core.latency = seconds;
    // The pending timer was armed with the old delay, so it is cancelled and the batch goes out
    // within this call. With latency 5 and an event at 0 s, setLatency(1) at 2 s delivers at 2 s.
    if (core.started && core.drainPending) {
      core.drainTimer.cancel();
      core.drain();
    }
  });
}

std::vector<std::string> PluginFileWatcher::defaultExclusions() {
  namespace paths = platform::paths;
  // The folders a Mac keeps in Library/Caches, Library/Application Support
  // (with Library/Containers and the trash, which lie inside the data folder
  // here), Library/Logs and ~/.cache. Library/Group Containers and
  // Library/Developer have no counterpart.
  std::vector<std::string> list;
  for (const std::string& written :
       {paths::cacheHome(), paths::dataHome(), paths::stateHome(), paths::home() + "/.cache"}) {
    std::string folder = resolvedPath(written);
    // With XDG_CACHE_HOME unset the cache folder is ~/.cache itself, so the fourth entry adds
    // nothing. At most four result, which leaves room under maxExclusions.
    if (std::find(list.begin(), list.end(), folder) == list.end()) list.push_back(std::move(folder));
  }
  return list;
}

std::vector<FileChange> PluginFileWatcher::changes(const std::vector<Event>& batch) {
  constexpr platform::fileevents::EventFlags anyItem =
      flag::itemCreated | flag::itemRemoved | flag::itemInodeMetaMod | flag::itemRenamed | flag::itemModified;
  constexpr platform::fileevents::EventFlags appeared = flag::itemCreated | flag::itemRenamed;
  constexpr platform::fileevents::EventFlags rewritten = flag::itemInodeMetaMod | flag::itemModified;
  std::vector<FileChange> out;
  std::unordered_set<std::string> handled;
  for (const auto& [path, flags] : batch) {
    if (!handled.insert(path).second) continue;
    struct stat st {};
    // Flags tell what happened during the window, lstat what is there now: a file created and
    // deleted in one batch ends as removed. A symbolic link is neither folder nor regular file
    // here and yields nothing.
    if (lstat(path.c_str(), &st) != 0) {
      if (flags & anyItem) {
        FileChange removed{path, FileChange::Kind::removed};
        // With nothing left on disk to ask, only the flags can tell that the path was a folder.
        if (flags & flag::itemIsDir) removed.folder = true;
        out.push_back(std::move(removed));
      }
    } else if (S_ISDIR(st.st_mode)) {
      // A folder moved in can bring files that had no events of their own, so it is walked; a mere
      // metadata change of a folder is not.
      if (!(flags & appeared)) continue;
      for (FileChange& c : filesBelow(path)) {
        if (!handled.contains(c.path)) out.push_back(std::move(c));
      }
    } else if (S_ISREG(st.st_mode)) {
      // Tested before rewritten, so a file both created and modified in one window is reported
      // once, as created.
      if (flags & appeared) {
        out.push_back(fileChange(path, FileChange::Kind::created, st));
      } else if (flags & rewritten) {
        out.push_back(fileChange(path, FileChange::Kind::modified, st));
      }
    }
  }
  return out;
}

std::vector<FileChange> PluginFileWatcher::filesBelow(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<FileChange> out;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  if (error) return out;
  // A failed step is reported through error instead of thrown; the walk ends and the files found
  // so far are returned.
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string path = it->path().string();
    struct stat st {};
    // A file that vanished between the listing and this call is left out.
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      out.push_back(fileChange(path, FileChange::Kind::created, st));
  }
  return out;
}

}  // namespace sorvenix::host
