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
  if (threads > 0 && jobs.size() == 1) {
    // A new index grows from nothing: making room once spares it the copies
    // and page clearing of every doubling, all under the index lock.
    const std::int64_t expected = expectedEntries(jobs.front().path);
    std::lock_guard indexLock(index.lock);
    if (index.count() <= 1 && expected > 1) index.reserve(expected);
  }

  Run run;
  run.priority = priority;
  run.pending = static_cast<std::int64_t>(jobs.size());
  for (const Job& job : jobs) run.push(job);

  if (threads > 0 && !jobs.empty()) {
    std::vector<std::thread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) workers.emplace_back([this, &run] { work(run); });
    for (std::thread& worker : workers) worker.join();
  }

  dirs_ += run.foldersDone;
  for (const auto& [err, n] : run.errors) errors_[err] += n;
}

void Scanner::work(Run& run) {
  DirReader reader(*listing);
  // Folders listed and hashed without any lock, waiting in taken[0, listed)
  // to be appended under one hold of the index lock; their subfolders are
  // queued under one hold of the run's mutex after that. A failed or empty
  // listing has nothing to append and is done at once.
  struct Taken {
    Job job;
    NameBatch batch;
    std::vector<std::uint64_t> hashes;
    std::int32_t err = 0;
    std::int32_t first = 0;
    std::optional<std::string> domain;
  };
  std::vector<Taken> taken;
  std::size_t listed = 0;
  std::vector<Job> found;  // the appended folders' subfolders to queue
  const bool excludes = !exclusions.isEmpty();

  std::unique_lock lock(run.mutex);
  for (;;) {
    // A worker holding listings does not sleep: their subfolders may be the
    // jobs everyone waits for.
    if (listed == 0) {
      run.changed.wait(lock, [&] { return !run.urgent.empty() || !run.normal.empty() || run.pending == 0; });
    }
    std::vector<Job>& stack = !run.urgent.empty() ? run.urgent : run.normal;
    bool waitForLock = stack.empty();
    if (stack.empty() && listed == 0) return;  // nothing pending: the scan is done
    if (!stack.empty()) {
      // Several folders at a time only while there is enough for every worker.
      const std::size_t share = stack.size() / static_cast<std::size_t>(threads);
      const std::size_t want = std::clamp<std::size_t>(share, 1, kFoldersPerRound);
      const std::size_t from = listed;
      while (listed - from < want && !stack.empty()) {
        Job job = std::move(stack.back());
        stack.pop_back();
        if (isSkipped(job.path, run.skippedPrefixes)) {
          --run.pending;
          continue;
        }
        if (taken.size() == listed) taken.emplace_back();
        taken[listed++].job = std::move(job);
      }
      if (listed == from) {
        if (run.pending == 0) run.changed.notify_all();
        continue;
      }
      lock.unlock();

      std::size_t done = 0;  // failed or empty listings, moved to the end
      for (std::size_t t = from; t < listed; ++t) {
        Taken& one = taken[t];
        list(reader, one.job, one.batch, one.err, one.domain);
        if (one.err == 0 && one.batch.count() > 0) {
          FileIndex::hashNames(one.batch, one.hashes);
        } else {
          ++done;
        }
      }
      if (done > 0) {
        const auto finished = std::stable_partition(
            taken.begin() + static_cast<std::ptrdiff_t>(from), taken.begin() + static_cast<std::ptrdiff_t>(listed),
            [](const Taken& one) { return one.err == 0 && one.batch.count() > 0; });
        listed -= done;
        lock.lock();
        for (auto it = finished; it != finished + static_cast<std::ptrdiff_t>(done); ++it) {
          finish(run, it->job, it->err, it->domain);
        }
        run.pending -= static_cast<std::int64_t>(done);
        if (run.pending == 0) run.changed.notify_all();
        if (listed == 0) continue;
        lock.unlock();
      }
      // Up to a few rounds' listings, a worker that finds the index lock
      // taken lists on instead of sleeping until it is free.
      waitForLock = listed >= kMostListingsWaiting;
    } else {
      lock.unlock();
    }

    std::unique_lock indexLock(index.lock, std::defer_lock);
    if (waitForLock) {
      indexLock.lock();
    } else if (!indexLock.try_lock()) {
      lock.lock();
      continue;
    }
    for (std::size_t t = 0; t < listed; ++t)
      taken[t].first = index.append(taken[t].batch, taken[t].job.id, taken[t].hashes);
    indexLock.unlock();

    found.clear();
    for (std::size_t t = 0; t < listed; ++t) {
      const Taken& one = taken[t];
      one.batch.forEach([&](std::int64_t i, std::string_view name) {
        if (!one.batch.isDir[static_cast<std::size_t>(i)] || one.batch.isMount[static_cast<std::size_t>(i)]) return;
        std::string child = join(one.job.path, name);
        if (excludes && exclusions.excludesDir(child)) return;
        found.push_back({std::move(child), one.first + static_cast<std::int32_t>(i)});
      });
    }

    lock.lock();
    for (std::size_t t = 0; t < listed; ++t) finish(run, taken[t].job, 0, taken[t].domain);
    for (Job& child : found) run.push(std::move(child));
    run.pending += static_cast<std::int64_t>(found.size()) - static_cast<std::int64_t>(listed);
    listed = 0;
    // This worker takes some of the new jobs itself; wake others for the
    // rest, or everyone when the scan is done.
    if (run.pending == 0 || found.size() > static_cast<std::size_t>(threads)) {
      run.changed.notify_all();
    } else {
      for (std::size_t i = 1; i < found.size(); ++i) run.changed.notify_one();
    }
  }
}

bool Scanner::isSkipped(std::string_view path, const std::vector<std::string>& skippedPrefixes) {
  for (const std::string& prefix : skippedPrefixes) {
    if (startsWith(path, prefix)) return true;
  }
  return false;
}

void Scanner::list(DirReader& reader, const Job& job, NameBatch& batch, std::int32_t& err,
                   std::optional<std::string>& domain) {
  const auto started = std::chrono::steady_clock::now();
  err = reader.read(job.path, batch);
  if (onSlowFolder) {
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    if (err != 0 || seconds > kSlowListingSeconds) onSlowFolder(job.path, err, seconds);
  }
  domain.reset();
  if (err == ETIMEDOUT) domain = fileProviderDomain(job.path);
}

void Scanner::finish(Run& run, Job& job, std::int32_t err, std::optional<std::string>& domain) {
  ++run.foldersDone;
  if (err != 0) ++run.errors[err];
  if (DirReader::isVanished(err)) vanished_.push_back(std::move(job));
  if (domain) {
    std::string prefix = *domain + "/";
    bool known = false;
    for (const std::string& p : run.skippedPrefixes) known = known || p == prefix;
    if (!known) {
      run.skippedPrefixes.push_back(std::move(prefix));
      skippedDomains_.push_back(std::move(*domain));
    }
  }
}

}  // namespace sorvenix::core
