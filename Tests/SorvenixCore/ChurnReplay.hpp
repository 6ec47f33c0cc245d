// A randomised replay of file-system churn against the watcher, checked
// against a fresh scan after every batch.
//
// A run works in a base folder of its own: `root` is the watched tree and
// `away` lies beside it on the same file system, so that folders can leave
// the tree and come back (ChurnDisk also serves churn inside a larger tree). A script is a list of batches; each batch is a few
// changes made to the disk (ChurnStep), after which the kernel's events for
// them are gathered from a real event stream, coalesced per path as the
// stream coalesces a latency window, and handed to a watcher as one batch.
// The index must then hold exactly what a fresh scan of the tree finds.
//
// Some batches also change the disk while the watcher handles them, between
// its changes to the index and its follow-up scan, as a busy disk does; the
// events of those changes come with one more batch before the comparison.
// The index is compacted there, as a save falling due would, and between
// batches.
//
// Scripts come from a seeded generator that picks each change from what is
// on disk at that moment, so a seed always gives the same script. A failing
// script shrinks by replaying it on a fresh tree without some of its batches
// and steps; steps whose premise a shrink removed fail and are skipped.
//
// Used by the watcher tests (briefly) and by bench-churn (at length).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/FileEvents/EventCoalescer.hpp"
#include "Platform/FileEvents/EventStream.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/scan/Scanner.hpp"
#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core::testing {

// One change to the disk. Paths are relative to the run's base folder.
struct ChurnStep {
  enum class Kind { makeFile, makeFolder, remove, rename };
  Kind kind = Kind::makeFile;
  std::string from;  // the path made, removed or renamed
  std::string to;    // the destination of a rename

  std::string text() const {
    switch (kind) {
      case Kind::makeFile:
        return "make file " + from;
      case Kind::makeFolder:
        return "make folder " + from;
      case Kind::remove:
        return "remove " + from;
      case Kind::rename:
        return "rename " + from + " -> " + to;
    }
    return {};
  }
};
// The changes of one batch: those made before its events are handed over,
// and those made while the watcher handles them (after its changes to the
// index, before its follow-up scan), whose events come with the next batch.
struct ChurnBatch {
  std::vector<ChurnStep> before;
  std::vector<ChurnStep> during;
  bool empty() const { return before.empty() && during.empty(); }
};
using ChurnScript = std::vector<ChurnBatch>;

inline std::string scriptText(const ChurnScript& script) {
  std::string text;
  for (std::size_t b = 0; b < script.size(); ++b) {
    text += "batch " + std::to_string(b + 1) + ":\n";
    for (const ChurnStep& step : script[b].before) text += "  " + step.text() + "\n";
    for (const ChurnStep& step : script[b].during) text += "  while handled: " + step.text() + "\n";
  }
  return text;
}

// The disk side: the watched tree and the folder beside it, the starting
// tree and the steps. A step names its paths "root/..." and "away/...".
class ChurnDisk {
 public:
  // root: the watched folder (or a folder inside it); away: a folder outside
  // it on the same file system.
  ChurnDisk(std::string root, std::string away) : root_(std::move(root)), away_(std::move(away)) {}

  const std::string& root() const { return root_; }
  std::string at(const std::string& relative) const {
    for (const auto& [name, path] : {std::pair{"root", &root_}, std::pair{"away", &away_}}) {
      const std::string_view top(name);
      if (relative == top) return *path;
      if (relative.starts_with(top) && relative[top.size()] == '/') return *path + relative.substr(top.size());
    }
    return root_ + "/" + relative;
  }

  // root with four folders of files, each holding a subfolder, and an
  // empty away.
  void makeStartingTree() const {
    namespace fs = std::filesystem;
    fs::create_directories(at("away"));
    for (int d = 0; d < 4; ++d) {
      const std::string folder = "root/d" + std::to_string(d);
      fs::create_directories(at(folder + "/s"));
      for (int f = 0; f < 4; ++f) touch(folder + "/f" + std::to_string(f));
      touch(folder + "/s/g");
    }
    touch("root/top");
  }

  // Makes the change; false when it failed.
  bool apply(const ChurnStep& step) const {
    switch (step.kind) {
      case ChurnStep::Kind::makeFile: {
        const int fd = ::open(at(step.from).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
        return true;
      }
      case ChurnStep::Kind::makeFolder:
        return ::mkdir(at(step.from).c_str(), 0755) == 0;
      case ChurnStep::Kind::remove: {
        std::error_code error;
        return std::filesystem::remove_all(at(step.from), error) > 0 && !error;
      }
      case ChurnStep::Kind::rename:
        return ::rename(at(step.from).c_str(), at(step.to).c_str()) == 0;
    }
    return false;
  }

  // What lies below root and away, as steps name it, sorted: folders and
  // files apart.
  struct Contents {
    std::vector<std::string> folders;  // root itself and away are not among them
    std::vector<std::string> files;
  };
  Contents contents() const {
    Contents c;
    for (const char* top : {"root", "away"}) {
      const std::string base = at(top);
      std::error_code error;
      for (auto it = std::filesystem::recursive_directory_iterator(base, error);
           !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = top + it->path().string().substr(base.size());
        (it->is_directory(error) && !it->is_symlink(error) ? c.folders : c.files).push_back(relative);
      }
    }
    std::sort(c.folders.begin(), c.folders.end());
    std::sort(c.files.begin(), c.files.end());
    return c;
  }

 private:
  void touch(const std::string& relative) const { std::ofstream(at(relative)).put('x'); }

  std::string root_;
  std::string away_;
};

// Seeded changes, each picked from what is on disk when it is made.
class ChurnGenerator {
 public:
  explicit ChurnGenerator(std::uint64_t seed) : random_(seed) {}

  // Makes about `size` changes on the disk and returns them; composite
  // changes (a folder taken away, changed and brought back) count as one.
  std::vector<ChurnStep> steps(const ChurnDisk& disk, int size) {
    std::vector<ChurnStep> made;
    for (int i = 0; i < size; ++i) one(disk, made);
    return made;
  }

  // Whether a batch also changes the disk while it is handled: one in three.
  bool changesWhileHandled() { return pick(3) == 0; }

 private:
  using Kind = ChurnStep::Kind;

  void one(const ChurnDisk& disk, std::vector<ChurnStep>& made) {
    const ChurnDisk::Contents c = disk.contents();
    const std::vector<std::string> inRoot = below(c.folders, "root/");
    const std::vector<std::string> awayFolders = below(c.folders, "away/");
    const std::vector<std::string> rootFiles = below(c.files, "root/");
    std::vector<std::string> places = inRoot;
    places.push_back("root");
    switch (pick(14)) {
      case 0:
      case 1:
        run(disk, made, step(Kind::makeFile, any(places) + "/" + fresh()));
        break;
      case 2: {  // a folder made and filled
        const std::string folder = any(places) + "/" + fresh();
        run(disk, made, step(Kind::makeFolder, folder));
        for (int k = pick(4); k > 0; --k) run(disk, made, step(Kind::makeFile, folder + "/" + fresh()));
        if (pick(2) == 0) run(disk, made, step(Kind::makeFolder, folder + "/" + fresh()));
        break;
      }
      case 3:
        if (!rootFiles.empty()) run(disk, made, step(Kind::remove, any(rootFiles)));
        break;
      case 4:
        if (!inRoot.empty() && c.folders.size() > 4) run(disk, made, step(Kind::remove, any(inRoot)));
        break;
      case 5:  // a file renamed, within its folder or to another
        if (!rootFiles.empty()) run(disk, made, step(Kind::rename, any(rootFiles), any(places) + "/" + fresh()));
        break;
      case 6:  // a file renamed over another
        if (rootFiles.size() >= 2) run(disk, made, step(Kind::rename, any(rootFiles), any(rootFiles)));
        break;
      case 7:  // a folder renamed within the tree
        if (!inRoot.empty()) run(disk, made, step(Kind::rename, any(inRoot), any(places) + "/" + fresh()));
        break;
      case 8:  // a subtree moved away
        if (!inRoot.empty()) run(disk, made, step(Kind::rename, any(inRoot), "away/" + fresh()));
        break;
      case 9:  // and one brought back
        if (!awayFolders.empty()) run(disk, made, step(Kind::rename, any(awayFolders), any(places) + "/" + fresh()));
        break;
      case 10:  // a folder taken away or renamed, changed meanwhile, and back under its name
        if (!inRoot.empty()) awayAndBack(disk, made, any(inRoot), pick(2) == 0 ? "away" : any(places));
        break;
      case 11: {  // a file made and removed at once
        const std::string file = any(places) + "/" + fresh();
        run(disk, made, step(Kind::makeFile, file));
        run(disk, made, step(Kind::remove, file));
        break;
      }
      case 12:  // an item replaced by one of the other kind under its name
        if (!rootFiles.empty() && pick(2) == 0) {
          const std::string file = any(rootFiles);
          run(disk, made, step(Kind::remove, file));
          run(disk, made, step(Kind::makeFolder, file));
          run(disk, made, step(Kind::makeFile, file + "/" + fresh()));
        } else if (!inRoot.empty()) {
          const std::string folder = any(inRoot);
          run(disk, made, step(Kind::remove, folder));
          run(disk, made, step(Kind::makeFile, folder));
        }
        break;
      case 13:  // a folder renamed and removed while its contents change
        if (!inRoot.empty()) {
          const std::string renamed = any(places) + "/" + fresh();
          run(disk, made, step(Kind::rename, any(inRoot), renamed));
          run(disk, made, step(Kind::makeFile, renamed + "/" + fresh()));
          run(disk, made, step(Kind::remove, renamed));
        }
        break;
    }
  }

  void awayAndBack(const ChurnDisk& disk, std::vector<ChurnStep>& made, const std::string& folder, const std::string& via) {
    if (via.starts_with(folder + "/") || via == folder) return;  // not into itself
    const std::string elsewhere = via + "/" + fresh();
    if (!run(disk, made, step(Kind::rename, folder, elsewhere))) return;
    std::vector<std::string> inside;
    for (const std::string& file : disk.contents().files) {
      if (file.starts_with(elsewhere + "/")) inside.push_back(file);
    }
    if (!inside.empty() && pick(2) == 0) run(disk, made, step(Kind::remove, any(inside)));
    run(disk, made, step(Kind::makeFile, elsewhere + "/" + fresh()));
    if (pick(2) == 0) run(disk, made, step(Kind::makeFolder, elsewhere + "/" + fresh()));
    run(disk, made, step(Kind::rename, elsewhere, folder));
  }

  static ChurnStep step(Kind kind, std::string from, std::string to = {}) {
    return ChurnStep{kind, std::move(from), std::move(to)};
  }

  static bool run(const ChurnDisk& disk, std::vector<ChurnStep>& made, ChurnStep change) {
    if (!disk.apply(change)) return false;
    made.push_back(std::move(change));
    return true;
  }

  static std::vector<std::string> below(const std::vector<std::string>& paths, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& p : paths) {
      if (p.starts_with(prefix)) found.push_back(p);
    }
    return found;
  }

  int pick(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  const std::string& any(const std::vector<std::string>& from) { return from[random_() % from.size()]; }
  std::string fresh() { return "n" + std::to_string(++names_); }

  std::mt19937_64 random_;
  int names_ = 0;
};

// What an index holds and a fresh scan does not, and the other way round:
// paths, folders with a trailing "/".
struct ChurnDifference {
  std::vector<std::string> ghosts;
  std::vector<std::string> lost;
  bool empty() const { return ghosts.empty() && lost.empty(); }
  std::string text() const {
    std::string out;
    for (const std::string& p : ghosts) out += "  ghost " + p + "\n";
    for (const std::string& p : lost) out += "  lost  " + p + "\n";
    return out;
  }
};

// The live entries of an index, folders with a trailing "/", sorted.
inline std::vector<std::string> liveEntries(FileIndex& index) {
  std::lock_guard lock(index.lock);
  std::vector<std::string> paths;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if (index.flags[id] & FileIndex::deletedFlag) continue;
    paths.push_back(index.path(id) + ((index.flags[id] & FileIndex::dirFlag) ? "/" : ""));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

inline ChurnDifference differenceFromAFreshScan(FileIndex& index) {
  FileIndex fresh(index.root);
  Scanner(fresh, 2).scan({{index.root, 0}});
  const std::vector<std::string> have = liveEntries(index);
  const std::vector<std::string> want = liveEntries(fresh);
  ChurnDifference d;
  std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(d.ghosts));
  std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(d.lost));
  return d;
}

// One run: a fresh tree, its index, a watcher without a stream of its own,
// and a stream that gathers the kernel's events for it.
class ChurnRun {
 public:
  using Source = platform::fileevents::EventStream::Source;

  // base: an empty folder of the run's own. Without fanotify where it is
  // asked for, ready() is false.
  ChurnRun(const std::string& base, Source source) : disk_(base + "/root", base + "/away") {
    disk_.makeStartingTree();
    index_ = std::make_unique<FileIndex>(disk_.root());
    Scanner(*index_, 2).scan({{disk_.root(), 0}});
    Watcher::Timing timing;
    // Relists that the watcher would put off run when the batch is settled.
    timing.after = [this](double, std::function<void()> task) { later_.push_back(std::move(task)); };
    watcher_ = std::make_unique<Watcher>(*index_, 2, [this](const std::string& line) { log_.push_back(line); },
                                         std::move(timing));
    watcher_->afterApplying = [this] {
      // A save falling due here, when ids of the batch are still in use.
      compact();
      if (auto during = std::exchange(during_, {})) during();
    };
    platform::fileevents::EventStream::Options options;
    options.root = disk_.root();
    options.latency = 0;
    options.forceInotify = source == Source::inotify;
    options.historySlackNanoseconds = 0;
    stream_ = std::make_unique<platform::fileevents::EventStream>(
        std::move(options), [this](std::vector<platform::fileevents::FileEvent> events) { gather(std::move(events)); });
    ready_ = stream_->start() == 0 && stream_->source() == source;
  }
  ~ChurnRun() {
    if (stream_) stream_->stop();
  }

  bool ready() const { return ready_; }
  const ChurnDisk& disk() const { return disk_; }
  FileIndex& index() { return *index_; }
  Watcher& watcher() { return *watcher_; }
  // The watcher's log lines so far (read between batches).
  const std::vector<std::string>& log() const { return log_; }

  // Hands the events of the changes made since the last batch to the
  // watcher as one batch, lets what it queued for itself run, and compares
  // the index with a fresh scan. `during` runs on the watcher's queue while
  // the batch is handled, after its changes to the index and before its
  // follow-up scan; the events of what it changes are handed over as one
  // more batch before the comparison.
  ChurnDifference settle(std::function<void()> during = {}) {
    const bool twice = static_cast<bool>(during);
    watcher_->sync([&] { during_ = std::move(during); });
    handOver();
    if (twice) {
      watcher_->sync([&] { during_ = {}; });
      handOver();
    }
    compact();  // and one between batches
    return differenceFromAFreshScan(*index_);
  }

  // Applies the batch's steps (those that fail are skipped), then settle().
  ChurnDifference play(const ChurnBatch& batch) {
    for (const ChurnStep& step : batch.before) disk_.apply(step);
    if (batch.during.empty()) return settle();
    return settle([&] {
      for (const ChurnStep& step : batch.during) disk_.apply(step);
    });
  }

 private:
  void compact() {
    std::lock_guard lock(index_->lock);
    index_->compact();
  }

  void handOver() {
    watcher_->deliver(takeEvents());
    for (int round = 0; round < 64; ++round) {
      watcher_->sync([] {});
      std::vector<std::function<void()>> due = watcher_->sync([this] { return std::exchange(later_, {}); });
      if (due.empty()) break;
      for (auto& task : due) watcher_->sync(task);
    }
  }

  // Every event up to a marker made now, coalesced per path.
  std::vector<platform::fileevents::FileEvent> takeEvents() {
    const std::string marker = disk_.root() + "/.churn-" + std::to_string(++markers_);
    ::close(::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ::unlink(marker.c_str());
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(20), [&] {
      return std::any_of(gathered_.begin(), gathered_.end(), [&](const platform::fileevents::FileEvent& e) {
        return e.path == marker && (e.flags & platform::fileevents::eventflag::itemRemoved);
      });
    });
    platform::fileevents::EventCoalescer window(1 << 20);
    for (const platform::fileevents::FileEvent& e : gathered_) window.add(e.path, e.flags);
    gathered_.clear();
    std::vector<platform::fileevents::FileEvent> batch;
    for (auto& e : window.take(disk_.root())) {
      batch.push_back({std::move(e.path), e.flags, platform::fileevents::currentEventId()});
    }
    return batch;
  }

  void gather(std::vector<platform::fileevents::FileEvent> events) {
    std::lock_guard lock(mutex_);
    for (auto& e : events) gathered_.push_back(std::move(e));
    arrived_.notify_all();
  }

  ChurnDisk disk_;
  std::unique_ptr<FileIndex> index_;
  std::unique_ptr<Watcher> watcher_;
  std::unique_ptr<platform::fileevents::EventStream> stream_;
  bool ready_ = false;
  int markers_ = 0;
  std::vector<std::string> log_;                  // on the watcher's queue, read between batches
  std::vector<std::function<void()>> later_;      // on the watcher's queue
  std::function<void()> during_;                  // on the watcher's queue
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<platform::fileevents::FileEvent> gathered_;  // guarded by mutex_
};

// A failing script, shrunk, and what its last batch left.
struct ChurnFailure {
  std::uint64_t seed = 0;
  ChurnScript script;
  ChurnDifference difference;
  std::string text() const {
    return "seed " + std::to_string(seed) + ", shrunk to:\n" + scriptText(script) + "which left:\n" + difference.text();
  }
};

// Runs made in fresh folders below one parent folder.
class ChurnReplay {
 public:
  using Source = ChurnRun::Source;

  ChurnReplay(std::string parent, Source source) : parent_(std::move(parent)), source_(source) {}

  // Whether runs can use the source here (fanotify needs privileges).
  bool available() {
    Fresh base(*this);
    return ChurnRun(base.path, source_).ready();
  }

  // Generates `batches` batches of about `steps` changes from the seed,
  // checking after each; on a difference, the script up to there, shrunk.
  std::optional<ChurnFailure> check(std::uint64_t seed, int batches, int steps) {
    Fresh base(*this);
    ChurnRun run(base.path, source_);
    ChurnGenerator generator(seed);
    ChurnScript script;
    for (int b = 0; b < batches; ++b) {
      ChurnBatch& batch = script.emplace_back();
      batch.before = generator.steps(run.disk(), steps);
      ChurnDifference d;
      if (generator.changesWhileHandled()) {
        d = run.settle([&] { batch.during = generator.steps(run.disk(), 1 + steps / 2); });
      } else {
        d = run.settle();
      }
      if (!d.empty()) return shrink(seed, std::move(script));
    }
    return std::nullopt;
  }

  // Plays a script on a fresh tree; the difference after the first batch
  // that leaves one.
  std::optional<ChurnDifference> play(const ChurnScript& script) {
    Fresh base(*this);
    ChurnRun run(base.path, source_);
    for (const ChurnBatch& batch : script) {
      if (ChurnDifference d = run.play(batch); !d.empty()) return d;
    }
    return std::nullopt;
  }

 private:
  // A folder below parent_, removed with its contents when done.
  struct Fresh {
    explicit Fresh(ChurnReplay& replay) : path(replay.parent_ + "/run-" + std::to_string(++replay.runs_)) {
      std::filesystem::create_directories(path);
    }
    ~Fresh() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
    std::string path;
  };

  // Drops batches, then steps, while the script still fails; a fault that
  // does not come back on replay keeps the whole script.
  ChurnFailure shrink(std::uint64_t seed, ChurnScript script) {
    ChurnFailure failure{seed, script, {}};
    std::optional<ChurnDifference> last = play(script);
    if (!last) {
      failure.difference.ghosts.push_back("(the fault did not come back on replay)");
      return failure;
    }
    int attempts = 0;
    constexpr int kMostAttempts = 400;
    auto tryWithout = [&](ChurnScript candidate) {
      if (++attempts > kMostAttempts) return false;
      std::optional<ChurnDifference> d = play(candidate);
      if (!d) return false;
      script = std::move(candidate);
      last = std::move(d);
      return true;
    };
    for (std::size_t b = script.size(); b-- > 0;) {
      ChurnScript candidate = script;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(b));
      tryWithout(std::move(candidate));
    }
    for (std::size_t b = 0; b < script.size(); ++b) {
      for (auto part : {&ChurnBatch::before, &ChurnBatch::during}) {
        for (std::size_t s = (script[b].*part).size(); s-- > 0;) {
          if (s >= (script[b].*part).size()) continue;
          ChurnScript candidate = script;
          auto& steps = candidate[b].*part;
          steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(s));
          tryWithout(std::move(candidate));
        }
      }
    }
    std::erase_if(script, [](const ChurnBatch& batch) { return batch.empty(); });
    failure.script = std::move(script);
    failure.difference = std::move(*last);
    return failure;
  }

  std::string parent_;
  Source source_;
  int runs_ = 0;
};

}  // namespace sorvenix::core::testing
