#include "SorvenixCore/scan/Scanner.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/DirListing/FileProviderAttribute.hpp"
#include "SorvenixCore/scan/DirReader.hpp"

namespace sorvenix::core {

namespace {

constexpr double kSlowListingSeconds = 0.5;
// Folders a worker takes at once at most: one index lock hold appends them
// all, so that sixteen workers do not queue on the lock once per folder.
constexpr std::size_t kFoldersPerRound = 8;
// Listed folders a worker keeps while it finds the index lock taken, before
// it waits for the lock.
constexpr std::size_t kMostListingsWaiting = 4 * kFoldersPerRound;

// The most entries a new index makes room for ahead (Scanner::expectedEntries).
constexpr std::int64_t kMostReservedEntries = std::int64_t{1} << 24;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// The state of one scan, shared by its workers.
struct Scanner::Run {
  std::vector<std::string> priority;  // copied at the start; read without the mutex

  std::mutex mutex;
  std::condition_variable changed;  // new jobs were pushed, or nothing is pending
  // Guarded by mutex:
  std::vector<Job> urgent;
  std::vector<Job> normal;
  std::int64_t pending = 0;  // jobs queued or being worked on
  std::int64_t foldersDone = 0;
  std::map<std::int32_t, std::int64_t> errors;
  std::vector<std::string> skippedPrefixes;  // domain root + "/"

  void push(Job job) {
    if (!priority.empty() && isUrgent(job.path, priority)) {
      urgent.push_back(std::move(job));
    } else {
      normal.push_back(std::move(job));
    }
  }
  bool hasJobs() const { return !urgent.empty() || !normal.empty(); }
  std::vector<Job>& nextJobs() { return !urgent.empty() ? urgent : normal; }
};

// One worker thread of a scan, with its own reader and listings. Folders it
// has listed and hashed without any lock wait in listings_[0, listed_) to be
// appended under one hold of the index lock; their subfolders are then
// queued under one hold of the run's mutex. A failed or empty listing has
// nothing to append and is finished at once.
class Scanner::Worker {
 public:
  Worker(Scanner& scanner, Run& run)
      : scanner_(scanner), run_(run), reader_(*scanner.listing), excludes_(!scanner.exclusions.isEmpty()) {}

  // Takes, lists and appends folders until nothing is pending.
  void work();

 private:
  struct Listing {
    Job job;
    NameBatch batch;
    std::vector<std::uint64_t> hashes;
    std::int32_t err = 0;
    std::int32_t first = 0;  // the entry id of the batch's first name, once appended
    std::optional<std::string> domain;  // to give up: the listing timed out inside it

    bool hasNames() const { return err == 0 && batch.count() > 0; }
  };

  // Run's mutex held:
  std::size_t take();
  void finishEmpty(std::size_t empty);
  void queueSubfolders();
  void finish(Listing& one);
  // No lock held:
  std::size_t listTaken(std::size_t from);
  void list(Listing& one);
  bool append(bool waitForLock);
  void collectSubfolders();

  Scanner& scanner_;
  Run& run_;
  DirReader reader_;
  const bool excludes_;
  std::vector<Listing> listings_;  // kept with their buffers from round to round
  std::size_t listed_ = 0;
  std::vector<Job> found_;  // the appended listings' subfolders to queue
};

Scanner::Scanner(FileIndex& index, int threads) : index(index), threads(threads) {}

std::string Scanner::join(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  if (folder != "/") path += folder;
  path += '/';
  path += name;
  return path;
}

bool Scanner::isUrgent(std::string_view path, const std::vector<std::string>& priority) {
  const std::string below = path == "/" ? std::string("/") : std::string(path) + "/";
  for (const std::string& p : priority) {
    if (p == path || startsWith(p, below)) return true;  // the path is p or on the way to it
    if (path.size() > p.size() && startsWith(path, p) && path[p.size()] == '/') return true;  // inside p
  }
  return false;
}

std::optional<std::string> Scanner::fileProviderDomain(std::string path) {
  while (path.size() > 1) {
    if (platform::dirlisting::hasFileProviderDomainAttribute(path)) return path;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) break;
    path.resize(slash == 0 ? 1 : slash);
  }
  return std::nullopt;
}

std::int64_t Scanner::expectedEntries(const std::string& path) {
  struct statvfs fs {};
  if (statvfs(path.c_str(), &fs) != 0 || fs.f_files == 0 || fs.f_ffree > fs.f_files) return 0;
  return static_cast<std::int64_t>(std::min<std::uint64_t>(fs.f_files - fs.f_ffree, kMostReservedEntries));
}

void Scanner::scan(const std::vector<Job>& jobs) {
  // The ids of the jobs, and of the subfolders found, are used between holds
  // of the index lock.
  FileIndex::IdHold ids;
  {
    // A new index grows from nothing: making room once spares it the copies
    // and page clearing of every doubling, all under the index lock.
    const std::int64_t expected = threads > 0 && jobs.size() == 1 ? expectedEntries(jobs.front().path) : 0;
    std::lock_guard indexLock(index.lock);
    ids = index.holdIds();
    if (index.count() <= 1 && expected > 1) index.reserve(expected);
  }

  Run run;
  run.priority = priority;
  run.pending = static_cast<std::int64_t>(jobs.size());
  for (const Job& job : jobs) run.push(job);

  if (threads > 0 && !jobs.empty()) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) workers.emplace_back([this, &run] { Worker(*this, run).work(); });
    for (std::thread& worker : workers) worker.join();
  }

  dirs_ += run.foldersDone;
  for (const auto& [err, n] : run.errors) errors_[err] += n;
}

bool Scanner::isSkipped(std::string_view path, const std::vector<std::string>& skippedPrefixes) {
  for (const std::string& prefix : skippedPrefixes) {
    if (startsWith(path, prefix)) return true;
  }
  return false;
}

void Scanner::Worker::work() {
  std::unique_lock lock(run_.mutex);
  for (;;) {
    // A worker holding listings does not sleep: their subfolders may be the
    // jobs everyone waits for.
    if (listed_ == 0) run_.changed.wait(lock, [&] { return run_.hasJobs() || run_.pending == 0; });
    bool waitForLock = true;  // nothing is left to list meanwhile
    if (run_.hasJobs()) {
      const std::size_t from = listed_;
      if (take() == 0) continue;
      lock.unlock();
      if (const std::size_t empty = listTaken(from); empty > 0) {
        lock.lock();
        finishEmpty(empty);
        if (listed_ == 0) continue;
        lock.unlock();
      }
      // Up to a few rounds' listings, a worker that finds the index lock
      // taken lists on instead of sleeping until it is free.
      waitForLock = listed_ >= kMostListingsWaiting;
    } else if (listed_ == 0) {
      return;  // nothing pending: the scan is done
    } else {
      lock.unlock();
    }
    if (!append(waitForLock)) {
      lock.lock();
      continue;
    }
    collectSubfolders();
    lock.lock();
    queueSubfolders();
  }
}

// Moves jobs from the next stack to listings_[listed_, ...) and returns how
// many; jobs below a given-up domain are dropped.
std::size_t Scanner::Worker::take() {
  std::vector<Job>& stack = run_.nextJobs();
  // Several folders at a time only while there is enough for every worker.
  const std::size_t share = stack.size() / static_cast<std::size_t>(scanner_.threads);
  const std::size_t want = std::clamp<std::size_t>(share, 1, kFoldersPerRound);
  const std::size_t from = listed_;
  while (listed_ - from < want && !stack.empty()) {
    Job job = std::move(stack.back());
    stack.pop_back();
    if (isSkipped(job.path, run_.skippedPrefixes)) {
      --run_.pending;
      continue;
    }
    if (listings_.size() == listed_) listings_.emplace_back();
    listings_[listed_++].job = std::move(job);
  }
  if (listed_ == from && run_.pending == 0) run_.changed.notify_all();
  return listed_ - from;
}

// Lists and hashes listings_[from, listed_), then moves those with nothing to
// append (failed or empty), in order, past listed_; returns how many moved.
std::size_t Scanner::Worker::listTaken(std::size_t from) {
  std::size_t empty = 0;
  for (std::size_t t = from; t < listed_; ++t) {
    Listing& one = listings_[t];
    list(one);
    if (one.hasNames()) {
      FileIndex::hashNames(one.batch, one.hashes);
    } else {
      ++empty;
    }
  }
  if (empty > 0) {
    const auto begin = listings_.begin();
    std::stable_partition(begin + static_cast<std::ptrdiff_t>(from), begin + static_cast<std::ptrdiff_t>(listed_),
                          [](const Listing& one) { return one.hasNames(); });
    listed_ -= empty;
  }
  return empty;
}

// Finishes the `empty` listings that listTaken moved past listed_.
void Scanner::Worker::finishEmpty(std::size_t empty) {
  for (std::size_t t = listed_; t < listed_ + empty; ++t) finish(listings_[t]);
  run_.pending -= static_cast<std::int64_t>(empty);
  if (run_.pending == 0) run_.changed.notify_all();
}

// Appends listings_[0, listed_) under one hold of the index lock, waiting for
// it only when waitForLock; returns false when the lock was taken.
bool Scanner::Worker::append(bool waitForLock) {
  FileIndex& index = scanner_.index;
  std::unique_lock indexLock(index.lock, std::defer_lock);
  if (waitForLock) {
    indexLock.lock();
  } else if (!indexLock.try_lock()) {
    return false;
  }
  for (std::size_t t = 0; t < listed_; ++t) {
    Listing& one = listings_[t];
    // Tombstoned since it was queued (the watcher removed it in the batch
    // that found it): whatever is listed there now would be live below a
    // deleted folder, out of reach of every later removal.
    if (index.flags[one.job.id] & FileIndex::deletedFlag) {
      one.first = -1;
      continue;
    }
    one.first = index.append(one.batch, one.job.id, one.hashes);
  }
  return true;
}

// The appended listings' subfolders, as jobs, into found_: mount points the
// scan does not enter and excluded folders are left out.
void Scanner::Worker::collectSubfolders() {
  found_.clear();
  for (std::size_t t = 0; t < listed_; ++t) {
    const Listing& one = listings_[t];
    if (one.first < 0) continue;
    one.batch.forEach([&](std::int64_t i, std::string_view name) {
      if (!one.batch.isDir[static_cast<std::size_t>(i)] || one.batch.isMount[static_cast<std::size_t>(i)]) return;
      std::string child = join(one.job.path, name);
      if (excludes_ && scanner_.exclusions.excludesDir(child)) return;
      found_.push_back({std::move(child), one.first + static_cast<std::int32_t>(i)});
    });
  }
}

// Finishes the appended listings and queues found_.
void Scanner::Worker::queueSubfolders() {
  for (std::size_t t = 0; t < listed_; ++t) finish(listings_[t]);
  for (Job& child : found_) run_.push(std::move(child));
  run_.pending += static_cast<std::int64_t>(found_.size()) - static_cast<std::int64_t>(listed_);
  listed_ = 0;
  // This worker takes some of the new jobs itself; wake others for the
  // rest, or everyone when the scan is done.
  if (run_.pending == 0 || found_.size() > static_cast<std::size_t>(scanner_.threads)) {
    run_.changed.notify_all();
  } else {
    for (std::size_t i = 1; i < found_.size(); ++i) run_.changed.notify_one();
  }
}

// One folder's listing, with the slow-folder report, and the domain to give
// up when the listing timed out inside one.
void Scanner::Worker::list(Listing& one) {
  const auto started = std::chrono::steady_clock::now();
  one.err = reader_.read(one.job.path, one.batch);
  if (scanner_.onSlowFolder) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    if (one.err != 0 || seconds > kSlowListingSeconds) scanner_.onSlowFolder(one.job.path, one.err, seconds);
  }
  one.domain.reset();
  if (one.err == ETIMEDOUT) one.domain = fileProviderDomain(one.job.path);
}

// A listed folder's totals.
void Scanner::Worker::finish(Listing& one) {
  ++run_.foldersDone;
  if (one.err != 0) ++run_.errors[one.err];
  if (DirReader::isVanished(one.err)) scanner_.vanished_.push_back(std::move(one.job));
  if (one.domain) {
    std::string prefix = *one.domain + "/";
    if (std::ranges::find(run_.skippedPrefixes, prefix) == run_.skippedPrefixes.end()) {
      run_.skippedPrefixes.push_back(std::move(prefix));
      scanner_.skippedDomains_.push_back(std::move(*one.domain));
    }
  }
}

}  // namespace sorvenix::core
