// Watcher: keeps a FileIndex current from the file events below its root.
//
// It opens one event stream on the index root, from the event id up to which
// the index is current, and turns each delivered batch into changes of the
// index: folders reported as a whole are listed again and compared with their
// entries, single created, removed or renamed items are looked at one by one,
// folders to be rescanned whole go to the scanner, and new folders are
// scanned below. A folder that was created, removed or renamed under a name
// and stands there when looked at is rescanned whole too: it may have been
// taken away and brought back, or replaced, and what changed inside it
// meanwhile was reported under other paths or not at all. After each batch the index's lastEventId moves to the
// batch's last event, so a saved index resumes from there. When the stream
// dropped events on delivery, the watcher rewinds and replays the history
// from the last safe id, waiting longer after each of a run of drops; when
// events of the whole tree were lost, it rescans from the root or leaves
// that to its owner (onFullRescanNeeded).
//
// A folder that vanished while it was listed or scanned (moved, renamed or
// removed meanwhile) is never passed over: its entry goes with everything
// below it, the cached states of it and of its parent are dropped, a log
// line says so, and the parent is listed again by a task of its own on the
// queue, which finds whatever stands under the name now (a parent that has
// vanished too passes the work on to its own parent). While such tasks are
// queued, lastEventId stays where it was before the batch that found the
// first of them, so that a save made meanwhile replays that batch.
//
// Comparisons are by name hash: every name reduces to a 64-bit hash
// (nameHash), a listing to a fingerprint of its hashes, and the watcher keeps
// per folder it has compared the map from name hash to child entry id with
// the fingerprint of the listing it came from. A folder whose new listing has
// the cached fingerprint is left alone; about 400,000 cached children at most.
//
// Log lines all begin with "[watch] " and go to `log`, on the queue and
// never while the index lock is held.
//
// Ownership: the index must outlive the watcher; the watcher holds its
// closures, its queue and its stream. Destroying the watcher stops it.
//
// Threads: one serial queue per watcher, "sorvenix.fsevents". Every batch,
// every replay restart, stop(), sync() and deliver() run there, and the
// watcher's own state is touched only there, so it has no lock of its own.
// The index lock is taken around applying a batch (listings and item checks
// are read before it is taken), around removing folders found vanished,
// around moving lastEventId and around reading the entry count; the
// follow-up scan runs without it. The ids a batch takes under the lock (its
// new folders, the jobs of its scan, the folders found vanished) are used
// until the batch is reported, so the batch keeps a FileIndex::IdHold from
// its first hold of the lock to its report: no save compacts meanwhile, and
// the entry counts of one batch never shrink. Settings (the public
// members below) are set before start() and not changed afterwards.
// Callbacks and log lines run on the queue without the index lock; they must
// not call stop(), sync() or deliver(), nor destroy the watcher.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/FileEvents/EventStream.hpp"
#include "SorvenixCore/scan/DirReader.hpp"
#include "SorvenixCore/scan/ExclusionRules.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"

namespace sorvenix::core {

class Watcher {
 public:
  // The summary of one folder listing: independent of the entries' order.
  struct Fingerprint {
    std::int64_t count = 0;    // entries
    std::uint64_t sum = 0;     // their name hashes added, modulo 2^64
    std::uint64_t xorSum = 0;  // their name hashes combined by XOR
    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
  };

  // A listing's name hashes, in listing order, and their fingerprint.
  struct ListingHashes {
    std::vector<std::uint64_t> hashes;
    Fingerprint fingerprint;
  };

  // Entry ids lowerBound ..< upperBound.
  struct EntryRange {
    std::int32_t lowerBound;
    std::int32_t upperBound;
    friend bool operator==(const EntryRange&, const EntryRange&) = default;
  };

  using Log = std::function<void(const std::string& line)>;

  // Where the watcher takes the time that dates replays, and how it waits
  // before a replay restarts the stream. Empty members: the steady clock and
  // the queue's asyncAfter. Tests replace them.
  struct Timing {
    std::function<std::chrono::steady_clock::time_point()> now;
    // Runs task on the watcher's queue once seconds have passed.
    std::function<void(double seconds, std::function<void()> task)> after;
  };

  // Starts nothing. threads: worker threads of a follow-up scan of 5 or more
  // folders. log receives each log line, without a line end.
  Watcher(FileIndex& index, int threads, Log log, Timing timing = {});
  // Stops the watcher (see stop()). Requires: not on the watcher's queue.
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  FileIndex& index;
  const int threads;
  const Log log;

  // ---- settings ----
  // Called after a batch changed the index, with the ids appended by it
  // (empty when the batch only removed entries).
  std::function<void(EntryRange appended)> onUpdate;
  // Folders left alone; excludes nothing by default.
  ExclusionRules exclusions;
  // Seconds over which events are gathered into a batch; read each time a
  // stream is made.
  double latency = 1.0;
  // When set, called instead of the rescan from the root after events of
  // the whole tree were lost.
  std::function<void()> onFullRescanNeeded;
  // Called once, when the first history replay is complete, with the number
  // of changes it made.
  std::function<void(std::int64_t changes)> onHistoryDone;
  // Seams for tests that change the index where the watcher does not hold
  // the lock but still uses ids it took under it: after a batch's changes,
  // before their follow-up scan; and after that scan, before the pass over
  // the folders found vanished. On the queue, without the index lock.
  std::function<void()> afterApplying;
  std::function<void()> beforeVanishedPass;

  // The identity of the event history that covers root: the UUID of its file
  // system, else its file-system id, else "none". Never fails.
  static std::string historyId(const std::string& root);

  // Makes and starts the stream from event id `since` (the index's
  // lastEventId; platform::fileevents::sinceNow for live events only), on the queue,
  // and waits for it: the history since then is read before start returns
  // and delivered first, ending with a history-done event. When the root
  // cannot be watched, a log line says so and no stream runs. A stop is
  // final: after stop() this does nothing. Requires: not on the watcher's
  // queue.
  void start(std::uint64_t since);

  // Whether a stream runs: false when start() could not watch the root (its
  // history then never ends: onHistoryDone is not called), and after stop().
  // Requires: not on the watcher's queue.
  bool isWatching();

  // On the queue, waiting for it: no further batch is handled, no pending
  // replay restarts the stream, and the stream is stopped and released.
  // Idempotent. Requires: not on the watcher's queue.
  void stop();

  // Runs body on the queue, waits, and returns its result (rethrows what it
  // threw). Requires: not on the watcher's queue.
  template <typename Body>
  decltype(auto) sync(Body&& body) {
    return queue_->sync(std::forward<Body>(body));
  }

  // Handles a batch of events on the queue as if the stream had delivered
  // it, and waits for it: the seam for made-up events (path, flags, id).
  // Nothing happens after stop(). Requires: not on the watcher's queue.
  void deliver(std::vector<platform::fileevents::FileEvent> events);

  // ---- name hashes and fingerprints ----

  // The 64-bit FNV-1a of the name's bytes, XOR 0x9e3779b97f4a7c15 for a
  // folder, through the SplitMix64 finalizer. Bytes compare exactly: no case
  // folding, no normalisation.
  static std::uint64_t nameHash(std::string_view name, bool isDir);

  // The name hash of each entry of the batch, in order, and their fingerprint.
  static ListingHashes hashes(const NameBatch& batch);

 private:
  friend struct WatcherTestAccess;

  // Keys are name hashes already: no further mixing.
  struct PreHashed {
    using is_avalanching = void;
    std::size_t operator()(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h); }
  };
  // Name hash of a live child -> its entry id.
  using ChildMap = boost::unordered_flat_map<std::uint64_t, std::int32_t, PreHashed>;

  struct DirState {
    // Of the listing the map was built from; none when item checks changed
    // the map last.
    std::optional<Fingerprint> fingerprint;
    ChildMap children;
  };

  struct Listing {
    std::string path;
    NameBatch names;
    std::vector<std::uint64_t> hashes;
    Fingerprint fingerprint;
  };

  // One item check: a name from an event and what is at its path now.
  struct ProbePair {
    std::string event;
    DirReader::Probe probe;
  };
  using Probes = std::map<std::string, std::vector<ProbePair>>;  // by parent path

  using Clock = std::chrono::steady_clock;

  struct Outcome {
    std::int64_t touched = 0;  // appended plus children found gone, plus folders scanned after and found vanished
    std::int64_t skipped = 0;  // listings whose fingerprint was unchanged
    std::vector<Scanner::Job> jobs;
    std::vector<std::string> vanished;  // folders whose listing found them gone
    Clock::time_point lookedUp;
    Clock::time_point gotChildren;
  };

  // One batch of events, sorted by what must be done.
  struct Batch {
    std::set<std::string> dirs;                           // to list again
    std::set<std::string> deep;                           // to rescan whole
    std::map<std::string, std::set<std::string>> probes;  // parent path -> child names
    std::set<std::string> comeOrGone;                     // folders created, removed or renamed
    bool historyDone = false;
    bool wholeTree = false;
    std::optional<std::uint64_t> dropFrom;  // the id to replay from
  };

  // ---- one batch (Watcher.cpp, WatcherBatch.cpp) ----
  void handle(std::vector<platform::fileevents::FileEvent> events);
  Batch sort(const std::vector<platform::fileevents::FileEvent>& events);
  static std::string cleanedPath(std::string path, std::string_view dataPrefix);
  // Lists, compares, applies and scans what a sorted batch asks for, then
  // reports it; eventCount and started are for the log line.
  void update(Batch& batch, std::size_t eventCount, Clock::time_point started);
  // Paths whose listing found the folder gone go to vanished.
  std::vector<Listing> list(const std::set<std::string>& dirs, DirReader& reader, std::vector<std::string>& vanished);
  Probes probe(const Batch& batch, std::int64_t& probedNames);
  // Folders that came or went under a name and stand there now go to deep,
  // and their children's item checks go.
  static void rescanReplacedFolders(Batch& batch, Probes& probes);
  // Requires: index lock held.
  Outcome applyLocked(const std::set<std::string>& deep, std::vector<Listing>& listings, const Probes& probes,
                      DirReader& reader);
  std::unordered_map<std::string, std::int32_t> lookupExact(std::span<const std::string> paths);
  // applyLocked's phases (WatcherApply.cpp); index lock held. The ids of a
  // batch's folders come from one look-up; the children of the folders to
  // compare from one pass over the entries (BatchChildren).
  using FolderIds = std::unordered_map<std::string, std::int32_t>;  // path -> live folder id
  struct Changed {
    const Listing* listing;
    std::int32_t id;
  };
  class BatchChildren;
  FolderIds lookUpBatch(const std::set<std::string>& deep, const std::vector<Listing>& listings, const Probes& probes);
  void rescanDeep(const std::set<std::string>& deep, const FolderIds& ids, Outcome& outcome);
  std::vector<Changed> changedListings(const std::vector<Listing>& listings, const FolderIds& ids, Outcome& outcome);
  void applyListings(const std::vector<Changed>& changed, BatchChildren& children, Outcome& outcome);
  void applyProbes(const Probes& probes, const FolderIds& ids, BatchChildren& children, DirReader& reader,
                   Outcome& outcome);
  // Scans the jobs the exclusions leave, without the index lock; returns
  // the number of folders the scan took. Jobs whose folder vanished go to
  // vanished.
  std::int64_t scanBelow(std::vector<Scanner::Job>& jobs, std::vector<Scanner::Job>& vanished);
  void advance(std::optional<std::uint64_t> to);
  void report(std::int64_t touched, std::int32_t countBefore, bool historyDone);

  // ---- comparisons (WatcherCompare.cpp); index lock held ----
  std::optional<ChildMap> childMap(std::span<const std::int32_t> children) const;
  bool nameEquals(std::int32_t id, std::string_view name) const;
  std::int64_t diff(std::int32_t dir, const std::string& path, const ChildMap& existing, const Listing& listing,
                    std::vector<Scanner::Job>& newDirs);
  std::int64_t diffByName(std::int32_t dir, const std::string& path, std::span<const std::int32_t> children,
                          const NameBatch& listing, std::vector<Scanner::Job>& newDirs);
  std::int64_t apply(const std::vector<ProbePair>& pairs, std::int32_t dir, const std::string& path,
                     const ChildMap& existing, std::vector<Scanner::Job>& newDirs);
  // Appends the additions under the folder; their new subfolders that are
  // not mount points become jobs. Returns the id of the first.
  std::int32_t appendAdditions(std::int32_t dir, const std::string& path, const NameBatch& additions,
                               std::vector<Scanner::Job>& newDirs);
  void storeState(std::int32_t dir, std::optional<Fingerprint> fingerprint, ChildMap children, bool collided);
  void removeStates(std::span<const std::int32_t> ids);
  void clearStates();

  // ---- folders that vanished while read (WatcherVanished.cpp); on the queue ----
  // Removes the entries of the vanished folders (by path, or the scan's
  // jobs), drops the cached states of them and of their parents, and queues
  // the listing of the parents. Returns the number of entries removed (their
  // subtrees uncounted). Takes the index lock.
  std::int64_t relistVanished(const std::vector<std::string>& paths, const std::vector<Scanner::Job>& jobs);
  void queueRelist(std::set<std::string> parents);

  // ---- the stream and replays (Watcher.cpp, WatcherReplay.cpp); on the queue ----
  void startStream(std::uint64_t since);
  void releaseStream();
  std::vector<std::string> knownFolders();
  void planReplay(std::uint64_t from);
  void restart(std::uint64_t from, std::uint64_t generation);
  Clock::time_point now() const;

  // Fixed after construction:
  const Timing timing_;
  const std::shared_ptr<platform::SerialQueue> queue_;
  // Mount path of a data volume, removed from event paths. Linux has no
  // such firmlinked volume, so nothing is removed.
  const std::string dataPrefix_;
  static constexpr std::int64_t maxCachedChildren_ = 400'000;

  // Touched on the queue only:
  std::unique_ptr<platform::fileevents::EventStream> stream_;
  std::int64_t replayChanges_ = 0;
  bool replaying_ = true;                      // the first history replay is still running
  std::vector<Clock::time_point> recoveries_;  // replays after drops in the last 120 s
  std::optional<std::uint64_t> replayFrom_;
  double replayDelay_ = 1.0;  // seconds before a planned restart
  // Set by stop(). Shared with the tasks the watcher queues for itself, which
  // test it before anything else, so that one running after the watcher is
  // gone touches nothing of it.
  const std::shared_ptr<bool> stopped_;
  // Counts planned restarts: only the latest one starts a stream.
  std::uint64_t restartGeneration_ = 0;
  std::int64_t relistsPending_ = 0;                       // queued listings of parents of vanished folders
  std::int64_t vanishedRun_ = 0;                          // updates in a row that found vanished folders
  std::uint64_t heldEventId_ = 0;                         // the latest event id handled while relists were pending
  std::unordered_map<std::int32_t, DirState> dirStates_;  // by folder entry id
  CacheStamp dirStatesLayout_;
  std::int64_t cachedChildren_ = 0;  // children stored since the cache was last emptied
};

}  // namespace sorvenix::core
