/*
 * Turns raw notifications into numbered batches on one thread. start() opens a source, starts the
 * thread, sweeps the folders and hands the result over; meanwhile run() drains the source into the
 * coalescer but holds its events back. After the handover the history goes out first, then flush()
 * sends what is pending, one batch in flight at a time. The owner and the delivery tasks reach the
 * thread through atomics, the handover mutex and an eventfd that wakes its poll; the other state
 * belongs to the thread alone.
 */
#include "Platform/FileEvents/EventStream.hpp"

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>

#include "Platform/FileEvents/EventCoalescer.hpp"
#include "Platform/FileEvents/EventSource.hpp"
#include "Platform/FileEvents/FanotifySource.hpp"
#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEvents/HistorySweep.hpp"
#include "Platform/FileEvents/InotifySource.hpp"
#include "Platform/FileEvents/MountsBelow.hpp"

namespace sorvenix::platform::fileevents {

using namespace fileevents;
using Clock = std::chrono::steady_clock;

// State shared by the owner, the stream's thread and the delivery tasks
// still queued after a stop (they hold it alive and find it stopped).
struct EventStream::Core : EventSink, std::enable_shared_from_this<Core> {
  Core(Options o, BatchHandler h)
      : options(std::move(o)), handler(std::move(h)), pending(std::max<std::size_t>(1, options.maxPendingPaths)) {
    // A negative or NaN latency counts as zero, since neither compares above 0.
    const double seconds = options.latency > 0 ? options.latency : 0;
    latency = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  ~Core() override {
    if (wakeFd >= 0) close(wakeFd);
  }

  // Fixed once started:
  const Options options;
  const BatchHandler handler;
  Clock::duration latency{};
  std::unique_ptr<EventSource> source;
  Source kind = Source::inotify;
  int wakeFd = -1;

  std::atomic<bool> stopped{false};
  std::atomic<bool> handled{false};  // the batch in flight was handled

  std::mutex handoverMutex;
  // Guarded by handoverMutex: set once by start() after arming.
  bool handedOver = false;
  std::optional<std::vector<std::string>> history;

  // The stream's thread only:
  EventCoalescer pending;
  bool held = true;  // live events wait behind the history
  // Set and cleared by the stream's thread; a delivery task on the queue reports through handled
  // instead, so this needs no lock.
  bool inFlight = false;
  // The minimum makes the first flush due at once, whatever the latency.
  Clock::time_point lastDelivery = Clock::time_point::min();

  void event(std::string_view path, EventFlags flags) override {
    // fanotify marks cover whole file systems, so excluded folders have to be filtered here as
    // well.
    for (const std::string& folder : options.excluded) {
      if (isAtOrBelow(path, folder)) return;
    }
    pending.add(path, flags);
  }

  void log(std::string line) override {
    if (!options.log) return;
    post([core = shared_from_this(), line = std::move(line)] {
      if (!core->stopped.load()) core->options.log(line);
    });
  }

  void post(std::function<void()> task) {
    if (options.queue)
      options.queue->async(std::move(task));
    else
      task();
  }

  void wake() {
    const std::uint64_t one = 1;
    // Wakes that come before the next read add up in the counter and cost one round. The result
    // can be ignored: a full counter leaves the descriptor readable anyway.
    [[maybe_unused]] ssize_t n = write(wakeFd, &one, sizeof(one));
  }

  void handOver(std::optional<std::vector<std::string>> changed) {
    {
      std::lock_guard lock(handoverMutex);
      history = std::move(changed);
      handedOver = true;
    }
    wake();
  }

  void run();
  void takeHandover();
  // While this is false run() polls without a timeout, so whatever makes it true must come with a
  // notification or a wake().
  bool mayFlush() const { return !held && !inFlight && !pending.empty(); }
  void flush();
  void deliver(std::vector<FileEvent> batch);
};

namespace {

// Regular-file bits of a creation or rename are checked for links: the
// kernel reports links and files alike.
EventFlags withLinkKind(const std::string& path, EventFlags flags) {
  using namespace eventflag;
  if ((flags & itemIsFile) && !(flags & itemIsDir) && (flags & (itemCreated | itemRenamed))) {
    struct stat st {};
    // The look is taken when the batch is made: an item already gone by then keeps itemIsFile.
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      flags = (flags & ~itemIsFile) | itemIsSymlink;
    }
  }
  return flags;
}

// ppoll wants the nanoseconds below one second: 1.5 s becomes {1, 500000000}.
timespec toTimespec(Clock::duration d) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// Rewrites a resolved path to the caller's spelling; real must lie at or below realRoot. With root
// /home/link and realRoot /data/p, /data/p/mnt becomes /home/link/mnt. A realRoot of "/" is kept
// whole, as cutting one character would lose the leading slash.
std::string spelledBelow(const std::string& root, const std::string& realRoot, const std::string& real) {
  if (realRoot == root) return real;
  const std::string suffix = realRoot == "/" ? real : real.substr(realRoot.size());
  return root == "/" ? suffix : root + suffix;
}

}  // namespace

void EventStream::Core::run() {
  std::vector<pollfd> fds{{wakeFd, POLLIN, 0}};
  for (int fd : source->descriptors()) fds.push_back({fd, POLLIN, 0});
  while (!stopped.load()) {
    timespec wait{};
    timespec* timeout = nullptr;
    if (mayFlush()) {
      const Clock::time_point due = lastDelivery + latency;
      const Clock::time_point now = Clock::now();
      wait = due > now ? toTimespec(due - now) : timespec{0, 0};
      timeout = &wait;
    }
    // An interrupted wait just goes through the round: the reads below do not block.
    if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0 && errno != EINTR) break;
    if (stopped.load()) break;
    std::uint64_t count;
    // Emptied until the read fails with EAGAIN; a count left behind would make each later ppoll
    // return at once.
    while (read(wakeFd, &count, sizeof(count)) > 0) {
    }
    source->drain(*this);
    // The task stores handled before it wakes, and the descriptor was emptied before this test, so
    // a completion is either seen now or wakes the next round.
    if (handled.exchange(false)) inFlight = false;
    // Comes before the flush: delivering the history sets inFlight, which keeps live events back
    // until that batch is handled.
    if (held) takeHandover();
    if (mayFlush() && Clock::now() >= lastDelivery + latency) flush();
  }
  source.reset();
}

void EventStream::Core::takeHandover() {
  std::optional<std::vector<std::string>> changed;
  {
    std::lock_guard lock(handoverMutex);
    if (!handedOver) return;
    changed = std::move(history);
  }
  held = false;
  // No value means no history was asked for. An empty list still yields a batch, holding
  // historyDone alone.
  if (!changed) return;
  std::vector<FileEvent> batch;
  batch.reserve(changed->size() + 1);
  for (std::string& path : *changed) batch.push_back({std::move(path), eventflag::none, currentEventId()});
  batch.push_back({options.root, eventflag::historyDone, currentEventId()});
  deliver(std::move(batch));
}

void EventStream::Core::flush() {
  std::vector<EventCoalescer::Entry> entries = pending.take(options.root);
  std::vector<FileEvent> batch;
  batch.reserve(entries.size());
  for (EventCoalescer::Entry& e : entries) {
    // Worked out before the next line moves the path away.
    const EventFlags flags = withLinkKind(e.path, e.flags);
    batch.push_back({std::move(e.path), flags, currentEventId()});
  }
  deliver(std::move(batch));
}

void EventStream::Core::deliver(std::vector<FileEvent> batch) {
  // Set before posting, because without a queue the handler runs inside post(). The latency counts
  // from this moment, not from the handler's end: with 1 s and a delivery at 10.0, an event at
  // 10.2 waits until 11.0, one at 12.0 goes at once.
  inFlight = true;
  lastDelivery = Clock::now();
  post([core = shared_from_this(), batch = std::move(batch)]() mutable {
    if (!core->stopped.load()) core->handler(std::move(batch));
    // Reported even when the handler was skipped after a stop.
    core->handled.store(true);
    core->wake();
  });
}

EventStream::EventStream(Options options, BatchHandler handler)
    : core_(std::make_shared<Core>(std::move(options), std::move(handler))) {}

EventStream::~EventStream() { stop(); }

EventStream::Source EventStream::source() const { return core_->kind; }

int EventStream::start() {
  Core& core = *core_;
  const Options& options = core.options;
  char real[PATH_MAX];
  if (!realpath(options.root.c_str(), real)) return errno;
  const std::string realRoot = real;
  MountsBelow mounts = mountsBelow(realRoot);
  std::vector<std::string> entered;
  std::unordered_set<std::string> skipped;
  // Mounts are looked up below the resolved root, but the sources, the sweep and the events use
  // the caller's spelling.
  for (const std::string& m : mounts.entered) entered.push_back(spelledBelow(options.root, realRoot, m));
  for (const std::string& m : mounts.skipped) skipped.insert(spelledBelow(options.root, realRoot, m));
  skipped.insert(options.excluded.begin(), options.excluded.end());

  const char* chosen = getenv("SORVENIX_FILE_EVENTS");
  const bool inotifyOnly = options.forceInotify || (chosen && std::strcmp(chosen, "inotify") == 0);
  int error = 0;
  if (!inotifyOnly) {
    core.source = FanotifySource::open(options.root, entered, &error, options.contents);
    if (core.source) {
      core.kind = Source::fanotify;
    } else if (error != EPERM) {
      // Unprivileged processes are expected to use inotify; anything else is
      // worth a line.
      core.log("[watch] fanotify unavailable (" + std::string(std::strerror(error)) +
               "): watching folder by folder with inotify");
    }
  }
  if (!core.source) {
    error = 0;
    core.source = InotifySource::open(options.root, skipped, options.inotifyWatchLimit, &error, options.contents);
    if (!core.source) return error;
    core.kind = Source::inotify;
  }
  // Must exist before the thread starts, as run() puts it into its poll set first.
  core.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (core.wakeFd < 0) {
    error = errno;
    core.source.reset();
    return error;
  }
  try {
    // Started before the sweep so that notifications are drained during a long walk. The thread's
    // own share of the core keeps it alive if stop() detaches.
    thread_ = std::thread([core = core_] { core->run(); });
  } catch (const std::system_error& failure) {
    // Out of threads (another process of the user may hold them all): the stream fails to start.
    ::close(core.wakeFd);
    core.wakeFd = -1;
    core.source.reset();
    return failure.code().value();
  }
  pthread_setname_np(thread_.native_handle(), "sorvenix.events");

  // The source is armed (marks set, or the root watched and the stream's
  // thread adding watches for new folders); the sweep now watches the
  // folders below and reads the history.
  SweepPlan plan;
  plan.root = options.root;
  plan.hook = core.source->folderHook();
  plan.skipMounts = std::move(skipped);
  const bool wantHistory = options.since != sinceNow;
  const EventId now = currentEventId();
  if (wantHistory) {
    EventId since = options.since;
    // Ids rise within the process, so one handed out here earlier is below now; a later one comes
    // from elsewhere or from before the clock was set back.
    if (since > now) {
      core.log("[watch] event id " + std::to_string(since) + " lies in the future: reporting all history");
      since = 0;
    }
    const std::int64_t slack = std::max<std::int64_t>(0, options.historySlackNanoseconds);
    const std::int64_t moment = eventIdMoment(since);
    // An id at 10 s with a slack of 2 s gives 8 s; id 0 gives minus 2 s.
    plan.changedSince = moment > INT64_MIN + slack ? moment - slack : INT64_MIN;
    if (options.knownFolders) plan.knownFolders = &*options.knownFolders;
  }
  // Runs without history too, since with inotify it adds the watches below the root.
  std::vector<std::string> changed = sweep(plan);
  // Needed in both cases: held falls only after this, and until then no batch goes out.
  core.handOver(wantHistory ? std::optional(std::move(changed)) : std::nullopt);
  return 0;
}

void EventStream::stop() {
  // Stored before the wake, so the woken loop sees it. wakeFd is negative if start() was not
  // called or failed early, and a repeated call ends at the joinable test.
  core_->stopped.store(true);
  if (core_->wakeFd >= 0) core_->wake();
  if (!thread_.joinable()) return;
  // A handler delivered on the stream's thread may stop its own stream.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

}  // namespace sorvenix::platform::fileevents
