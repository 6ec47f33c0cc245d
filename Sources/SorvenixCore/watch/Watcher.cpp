// The watcher's life cycle, its stream, and the handling of one batch.
#include "SorvenixCore/watch/Watcher.hpp"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "Platform/FileEvents/HistoryId.hpp"

namespace sorvenix::core {

namespace {

double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string formatted(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

Watcher::Watcher(FileIndex& index, int threads, Log log, Timing timing)
    : index(index),
      threads(threads),
      log(std::move(log)),
      timing_(std::move(timing)),
      queue_(std::make_shared<platform::SerialQueue>("sorvenix.fsevents")),
      stopped_(std::make_shared<bool>(false)) {}

Watcher::~Watcher() { stop(); }

std::string Watcher::historyId(const std::string& root) { return platform::fileevents::historyId(root); }

void Watcher::start(std::uint64_t since) {
  queue_->sync([&] { startStream(since); });
}

void Watcher::stop() {
  queue_->sync([&] {
    *stopped_ = true;
    releaseStream();
  });
}

bool Watcher::isWatching() {
  return queue_->sync([&] { return stream_ != nullptr; });
}

void Watcher::deliver(std::vector<platform::fileevents::FileEvent> events) {
  queue_->sync([&] { handle(std::move(events)); });
}

Watcher::Clock::time_point Watcher::now() const { return timing_.now ? timing_.now() : Clock::now(); }

// ---- the stream ----

void Watcher::startStream(std::uint64_t since) {
  if (*stopped_) return;
  // At most one stream runs: a restart that overtook another replaces it.
  releaseStream();
  if (since != platform::fileevents::sinceNow && since > platform::fileevents::currentEventId()) {
    // A damaged header or a clock that ran ahead: the id says nothing about
    // what the index has seen, and kept, it would outlast every later event.
    log("[watch] event id " + std::to_string(since) + " lies in the future: catching up with all history");
    since = 0;
    std::lock_guard lock(index.lock);
    index.lastEventId = 0;
  }
  platform::fileevents::EventStream::Options options;
  options.root = index.root;
  options.since = since;
  options.latency = latency;
  options.queue = queue_;
  options.log = [this](const std::string& line) { log(line); };
  if (since != platform::fileevents::sinceNow) options.knownFolders = knownFolders();
  stream_ = std::make_unique<platform::fileevents::EventStream>(
      std::move(options), [this](std::vector<platform::fileevents::FileEvent> events) { handle(std::move(events)); });
  // Deliveries queue up behind this task, so none is handled before the
  // stream is in place.
  if (const int error = stream_->start(); error != 0) {
    stream_.reset();
    log("[watch] cannot watch " + index.root + ": " + std::strerror(error));
  }
}

void Watcher::releaseStream() {
  if (!stream_) return;
  stream_->stop();
  stream_.reset();
}

std::vector<std::string> Watcher::knownFolders() {
  std::lock_guard lock(index.lock);
  const std::int64_t total = index.count();
  // A parent's id is below its children's, so each folder's path extends
  // its parent's, made just before.
  std::vector<std::int32_t> slot(static_cast<std::size_t>(total), -1);
  std::vector<std::string> folders;
  for (std::int64_t id = 1; id < total; ++id) {
    if ((index.flags[id] & (FileIndex::dirFlag | FileIndex::deletedFlag)) != FileIndex::dirFlag) continue;
    const std::int32_t parent = index.parent[id];
    const std::string* base = &index.root;
    if (parent > 0) {
      if (slot[parent] < 0) continue;
      base = &folders[static_cast<std::size_t>(slot[parent])];
    }
    slot[id] = static_cast<std::int32_t>(folders.size());
    folders.push_back(Scanner::join(*base, index.nameBytes(id)));
  }
  return folders;
}

// ---- one batch ----

void Watcher::handle(std::vector<platform::fileevents::FileEvent> events) {
  if (*stopped_) return;
  const Clock::time_point t0 = Clock::now();
  Batch batch = sort(events);
  if (batch.wholeTree) {
    log("[watch] events were dropped for the whole tree: full rescan needed");
    if (onFullRescanNeeded) {
      onFullRescanNeeded();
    } else {
      batch.deep = {index.root};
    }
  } else if (batch.dropFrom) {
    planReplay(*batch.dropFrom);
  }
  update(batch, events.size(), t0);
  advance(events.empty() ? std::nullopt : std::optional(events.back().id));
}

void Watcher::update(Batch& batch, std::size_t eventCount, Clock::time_point t0) {
  std::int64_t probedNames = 0;
  Probes probes = probe(batch, probedNames);
  rescanReplacedFolders(batch, probes);
  for (const std::string& path : batch.deep) batch.dirs.erase(path);

  DirReader reader;
  std::vector<std::string> vanished;
  std::vector<Listing> listings = list(batch.dirs, reader, vanished);

  const Clock::time_point t1 = Clock::now();
  std::int32_t countBefore;
  Outcome outcome;
  Clock::time_point t2, t3;
  // The scan below appends under the ids of this hold of the lock, and the
  // vanished-folder pass removes entries by them: no compaction meanwhile.
  FileIndex::IdHold ids;
  {
    std::lock_guard lock(index.lock);
    ids = index.holdIds();
    countBefore = static_cast<std::int32_t>(index.count());
    t2 = Clock::now();
    outcome = applyLocked(batch.deep, listings, probes, reader);
    t3 = Clock::now();
  }
  reader.free();
  const std::size_t listed = listings.size();
  listings.clear();

  if (afterApplying) afterApplying();
  std::vector<Scanner::Job> vanishedJobs;
  outcome.touched += scanBelow(outcome.jobs, vanishedJobs);
  vanished.insert(vanished.end(), outcome.vanished.begin(), outcome.vanished.end());
  if (beforeVanishedPass) beforeVanishedPass();
  outcome.touched += relistVanished(vanished, vanishedJobs);

  const Clock::time_point end = Clock::now();
  if (milliseconds(end - t0) > 50.0 || !batch.deep.empty()) {
    auto f = [](Clock::duration d) { return formatted("%.0f", milliseconds(d)); };
    log("[watch] " + std::to_string(eventCount) + " events, " + std::to_string(outcome.touched) + " changes, " +
        std::to_string(batch.deep.size()) + " deep rescans, " + formatted("%.1f", milliseconds(end - t0)) +
        " ms (list " + f(t1 - t0) + ", lock wait " + f(t2 - t1) + ", lookup " + f(outcome.lookedUp - t2) +
        ", children " + f(outcome.gotChildren - outcome.lookedUp) + ", diff " + f(t3 - outcome.gotChildren) + "; " +
        std::to_string(probedNames) + " items, " + std::to_string(listed) + " dirs, " +
        std::to_string(outcome.skipped) + " unchanged)");
  }
  report(outcome.touched, countBefore, batch.historyDone);
}

std::int64_t Watcher::scanBelow(std::vector<Scanner::Job>& jobs, std::vector<Scanner::Job>& vanished) {
  if (jobs.empty()) return 0;
  Scanner scanner(index, jobs.size() < 5 ? 1 : threads);
  scanner.exclusions = exclusions;
  std::erase_if(jobs, [&](const Scanner::Job& job) { return exclusions.excludesDir(job.path); });
  scanner.scan(jobs);
  vanished = scanner.vanished();
  return scanner.dirs();
}

std::vector<Watcher::Listing> Watcher::list(const std::set<std::string>& dirs, DirReader& reader,
                                            std::vector<std::string>& vanished) {
  std::vector<Listing> listings;
  listings.reserve(dirs.size());
  for (const std::string& path : dirs) {
    NameBatch names;
    const Clock::time_point started = Clock::now();
    const std::int32_t error = reader.read(path, names);
    const double ms = milliseconds(Clock::now() - started);
    const std::int64_t entries = names.count();
    if (error == 0) {
      ListingHashes h = hashes(names);
      listings.push_back({path, std::move(names), std::move(h.hashes), h.fingerprint});
    } else if (DirReader::isVanished(error)) {
      vanished.push_back(path);
    }
    if (ms > 100.0) {
      char line[96];
      std::snprintf(line, sizeof line, "[watch] slow listing %.0f ms, %lld entries: ", ms,
                    static_cast<long long>(entries));
      log(line + path);
    }
  }
  return listings;
}

Watcher::Probes Watcher::probe(const Batch& batch, std::int64_t& probedNames) {
  Probes probes;
  for (const auto& [parent, names] : batch.probes) {
    if (batch.deep.contains(parent)) continue;
    std::vector<ProbePair>& pairs = probes[parent];
    pairs.reserve(names.size());
    for (const std::string& name : names) {
      pairs.push_back({name, DirReader::probe(Scanner::join(parent, name))});
    }
    probedNames += static_cast<std::int64_t>(names.size());
  }
  return probes;
}

void Watcher::rescanReplacedFolders(Batch& batch, Probes& probes) {
  // A folder that came or went under a name may stand there again when it
  // is looked at and not be the one the index holds: taken away and brought
  // back, replaced, renamed over. What changed inside it meanwhile was
  // reported under other paths, or not at all (outside the tree), so it is
  // read again whole when the index holds a folder of that name (one it
  // does not hold is new, and scanned whole anyway).
  if (batch.comeOrGone.empty()) return;
  std::vector<std::string> replaced;
  for (const auto& [parent, pairs] : probes) {
    for (const ProbePair& pair : pairs) {
      if (pair.probe.kind != DirReader::Probe::Kind::present || !pair.probe.isDir || pair.probe.isMount) continue;
      std::string path = Scanner::join(parent, pair.event);
      if (pair.probe.name == pair.event && batch.comeOrGone.contains(path)) replaced.push_back(std::move(path));
    }
  }
  // The rescan finds their children: checked one by one as well, a child
  // would be added twice.
  for (std::string& path : replaced) {
    probes.erase(path);
    batch.deep.insert(std::move(path));
  }
}

void Watcher::advance(std::optional<std::uint64_t> to) {
  {
    std::lock_guard lock(index.lock);
    if (replayFrom_) {
      index.lastEventId = *replayFrom_;
      heldEventId_ = 0;  // the replay delivers those events again
    } else {
      if (to) heldEventId_ = std::max(heldEventId_, *to);
      if (relistsPending_ == 0) {
        index.lastEventId = std::max(index.lastEventId, heldEventId_);
        heldEventId_ = 0;
      }
    }
  }
  if (!replayFrom_) return;
  const std::uint64_t from = *replayFrom_;
  replayFrom_.reset();
  const std::uint64_t generation = ++restartGeneration_;
  queue_->async([this, stopped = stopped_, from, generation] {
    if (*stopped) return;
    restart(from, generation);
  });
}

void Watcher::report(std::int64_t touched, std::int32_t countBefore, bool historyDone) {
  if (touched > 0) {
    std::int32_t countAfter;
    {
      std::lock_guard lock(index.lock);
      countAfter = static_cast<std::int32_t>(index.count());
    }
    if (onUpdate) onUpdate({countBefore, countAfter});
  }
  if (replaying_) {
    replayChanges_ += touched;
    if (historyDone) {
      replaying_ = false;
      log("[watch] caught up with history: " + std::to_string(replayChanges_) + " changes");
      if (onHistoryDone) onHistoryDone(replayChanges_);
    }
  } else if (historyDone) {
    log("[watch] recovered dropped events from history");
  }
}

}  // namespace sorvenix::core
