// The events gathered between two deliveries, one entry per path: a path
// that is reported again within the window only gains flag bits, keeping
// the place of its first report. The number of paths is bounded: past the
// bound every entry is dropped and the next batch opens with one event that
// says so (userDropped with mustScanSubDirs), so that the consumer replays
// history instead of the stream growing without limit.
//
// Threads: none of its own; used by the stream's thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/FileEvents/EventFlags.hpp"

namespace sorvenix::platform::fileevents {

class EventCoalescer {
 public:
  struct Entry {
    std::string path;
    EventFlags flags = 0;
  };

  // Requires: maxPaths > 0.
  explicit EventCoalescer(std::size_t maxPaths) : maxPaths_(maxPaths) {}

  void add(std::string_view path, EventFlags flags);

  // Whether take() would return nothing.
  bool empty() const { return entries_.empty() && !dropped_; }

  // The entries in the order of their first report, and empties the
  // coalescer. When entries were dropped since the last take, the first
  // entry is {dropPath, userDropped | mustScanSubDirs}.
  std::vector<Entry> take(const std::string& dropPath);

 private:
  std::size_t maxPaths_;
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> indexOf_;
  bool dropped_ = false;
};

}  // namespace sorvenix::platform::fileevents
