// EventStream: the file events below one root folder, from an event id on,
// delivered in batches. It stands in for the other platform's event streams
// and keeps their contract, so that the watcher can be written against it:
//
// - A stream started from an id older than now first reports the history:
//   every folder below the root whose status-change time is at or after the
//   moment the id names, less historySlack, as a folder-level event (flags
//   none: "list this folder again"), then one event with historyDone. Live
//   events are armed before the history is read and delivered after it, so
//   nothing falls between. From sinceNow there is no history and no
//   historyDone. An id later than now names no moment that has passed: the
//   history is then reported from the earliest moment, as from id 0, and a
//   log line says so.
// - Live events are item events: itemCreated, itemRemoved or itemRenamed
//   (a rename reports both paths), with itemIsFile, itemIsDir or
//   itemIsSymlink. Contents and metadata are reported only when the options
//   ask for them (itemModified, itemInodeMetaMod); access never. A folder
//   that appears (created or moved in) is reported as an item; what was put
//   into it before the stream heard of it may not be reported item by item
//   (inotify watches it only from then on), so its consumer reads a new
//   folder whole.
// - Events of one path within a batch are coalesced into one event with the
//   union of their flags. The first event after a quiet period is delivered
//   at once; later ones are gathered until `latency` after the last
//   delivery. A batch is delivered only after the previous one was handled.
// - Losses are reported, never hidden: kernelDropped for the root when the
//   kernel's queue overflowed or a folder could not be watched (the
//   consumer rescans), userDropped with mustScanSubDirs for the root when
//   more than maxPendingPaths paths waited for a slow consumer (it replays
//   history from its last safe id), rootChanged when the root folder was
//   deleted, moved or unmounted.
// - Every event gets a fresh event id (EventIds.hpp) when its batch is made,
//   so ids rise through the batches and every id is at or after the moment
//   of the change it reports.
//
// Sources: fanotify marks on the root's file systems when the process may
// use them (root, or CAP_SYS_ADMIN with CAP_DAC_READ_SEARCH), else inotify
// with a watch per folder. forceInotify, or SORVENIX_FILE_EVENTS=inotify in
// the environment, chooses inotify.
//
// Threads: the stream runs one thread of its own, which reads the kernel's
// notifications and makes batches. Batches and log lines are queued on
// `queue` (one work item per batch or line, in order; a serial queue keeps
// them apart); without one they are delivered on the stream's thread. The
// stream shares ownership of its queue until it and its queued deliveries
// are gone. start() and stop() are called by the owner, not concurrently
// with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/FileEvents/EventFlags.hpp"
#include "Platform/FileEvents/EventIds.hpp"

namespace sorvenix::platform::fileevents {

struct FileEvent {
  std::string path;  // absolute, below the root as spelled in Options::root
  EventFlags flags = 0;
  EventId id = 0;
};

class EventStream {
 public:
  enum class Source { fanotify, inotify };

  using BatchHandler = std::function<void(std::vector<FileEvent>)>;
  using Log = std::function<void(const std::string&)>;

  struct Options {
    // Absolute path without a trailing "/" (except "/" itself).
    std::string root;
    EventId since = sinceNow;
    double latency = 1.0;  // seconds
    // Where batches and log lines are delivered, in order: a serial queue.
    // Null: on the stream's own thread.
    std::shared_ptr<DispatchQueue> queue;
    Log log;  // lines start with "[watch] "; empty: no log
    // The folders below root that the consumer already knows (its index).
    // With them the history costs one statx per folder and reads no listing.
    // Without them, or from sinceNow, the history walks the tree.
    std::optional<std::vector<std::string>> knownFolders;
    bool forceInotify = false;
    // Also report writes and attribute changes of items.
    bool contents = false;
    // Folders below root whose events are dropped; inotify does not watch
    // them (nor anything below them).
    std::vector<std::string> excluded;
    // Allowance for status-change times, which the kernel takes from a
    // clock that may lag the real time a little (tests set 0).
    std::int64_t historySlackNanoseconds = 2'000'000'000;
    // Paths waiting for delivery beyond which they are dropped (userDropped).
    std::size_t maxPendingPaths = 262'144;
    // Watches an inotify source may hold beyond which it treats a watch as
    // refused by the kernel's limit (tests); 0: the kernel's limit only.
    std::size_t inotifyWatchLimit = 0;
  };

  EventStream(Options options, BatchHandler handler);
  // Stops the stream.
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Arms the source and, when history was asked for, reads it, then starts
  // delivering; it blocks for the arming and history reading (a walk of the
  // tree for inotify without known folders) and returns 0. Changes made after
  // start() returns are delivered live; those made before, since the start
  // id, are in the history. Returns the errno when the root cannot be
  // watched (ENOENT, ENOTDIR, EACCES) or its thread cannot start (EAGAIN);
  // the stream then delivers nothing.
  // Requires: not started before.
  int start();

  // Stops the stream: no handler call begins after stop() returns when it is
  // called on the delivery queue (or, without a queue, at all); a call
  // already running on another thread finishes. May be called from a
  // handler. Idempotent.
  void stop();

  // The source in use; meaningful after a successful start().
  Source source() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace sorvenix::platform::fileevents
