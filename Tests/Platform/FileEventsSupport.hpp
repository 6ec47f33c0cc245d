// Helpers for the file-event tests: a temporary tree, a collector that waits
// for events with a generous deadline.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/FileEvents/EventStream.hpp"
#include "Support/TemporaryFolder.hpp"

namespace sorvenix::testing {

using platform::fileevents::EventFlags;
using platform::fileevents::EventId;
using platform::fileevents::EventStream;
using platform::fileevents::FileEvent;

// A fresh folder holding "root" (the tree under test) and "outside".
class TempTree {
 public:
  TempTree() : root(folder_ / "root"), outside(folder_ / "outside") {
    std::filesystem::create_directory(root);
    std::filesystem::create_directory(outside);
  }
  std::string base() const { return folder_.path(); }
  std::string operator/(const std::string& relative) const { return root + "/" + relative; }

 private:
  TemporaryFolder folder_;

 public:
  const std::string root;
  const std::string outside;
};

inline void makeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

inline void makeFolders(const std::string& path) { std::filesystem::create_directories(path); }

// Collects delivered batches; waits for conditions for up to 10 seconds.
class Collector {
 public:
  EventStream::BatchHandler handler() {
    return [this](std::vector<FileEvent> batch) { add(std::move(batch)); };
  }

  void add(std::vector<FileEvent> batch) {
    std::lock_guard lock(mutex_);
    for (FileEvent& e : batch) events_.push_back(e);
    batches_.push_back(std::move(batch));
    changed_.notify_all();
  }

  bool waitFor(const std::function<bool(const std::vector<FileEvent>&)>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return done(events_); });
  }

  // Waits for an event at path carrying every bit of flags.
  bool waitForEvent(const std::string& path, EventFlags flags) {
    return waitFor([&](const std::vector<FileEvent>& events) {
      for (const FileEvent& e : events) {
        if (e.path == path && (e.flags & flags) == flags) return true;
      }
      return false;
    });
  }

  std::vector<FileEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<std::vector<FileEvent>> batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  // The union of the flags of every event at path so far.
  EventFlags flagsOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    EventFlags flags = 0;
    for (const FileEvent& e : events_) {
      if (e.path == path) flags |= e.flags;
    }
    return flags;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileEvent> events_;
  std::vector<std::vector<FileEvent>> batches_;
};

// Waits until the kernel's time stamps have passed the moment of id, so
// that a change made afterwards has a status-change time at or after it.
inline bool waitForTimestampsPast(EventId id, const std::string& scratchFolder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const std::string probe = scratchFolder + "/.probe";
  while (std::chrono::steady_clock::now() < deadline) {
    makeFile(probe);
    unlink(probe.c_str());
    struct stat st {};
    stat(scratchFolder.c_str(), &st);
    const std::int64_t ctime = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    if (ctime >= platform::fileevents::eventIdMoment(id)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

}  // namespace sorvenix::testing
