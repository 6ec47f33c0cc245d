// The seam between the kernel's notification interfaces and the stream: a
// source reads raw notifications and hands them on as (path, flags) pairs;
// the stream coalesces, numbers and delivers them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Platform/FileEvents/EventFlags.hpp"

namespace sorvenix::platform::fileevents {

class FolderHook;

// Receives what a source decodes. Called on the stream's thread only.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void event(std::string_view path, EventFlags flags) = 0;
  // A line for the owner's log, starting with "[watch] ".
  virtual void log(std::string line) = 0;
};

// Threads: descriptors() and drain() are called on the stream's thread;
// folderHook() may be used from the sweep's threads at the same time.
class EventSource {
 public:
  enum class Kind { fanotify, inotify };

  virtual ~EventSource() = default;
  virtual Kind kind() const = 0;
  // The descriptors to wait on for readability.
  virtual std::vector<int> descriptors() const = 0;
  // Reads every notification waiting, without blocking, and passes on those
  // at or below the root.
  virtual void drain(EventSink& sink) = 0;
  // A source that watches folder by folder returns the hook that adds a
  // folder's watch; null for a source that watches whole file systems.
  virtual FolderHook* folderHook() { return nullptr; }
};

}  // namespace sorvenix::platform::fileevents
