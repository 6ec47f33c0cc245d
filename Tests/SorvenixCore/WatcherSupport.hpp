// Helpers for the watcher tests: an index's live paths, GNU find's answer
// for the same tree, and a log that collects lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/FindOracle.hpp"
#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core::testing {

// Every live path of the index below its root, sorted as bytes.
inline std::vector<std::string> livePaths(FileIndex& index) {
  std::lock_guard lock(index.lock);
  std::vector<std::string> paths;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if ((index.flags[id] & FileIndex::deletedFlag) == 0) paths.push_back(index.path(id));
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

using sorvenix::testing::foundPaths;

// Collects log lines from any thread.
class LogLines {
 public:
  Watcher::Log function() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  // The lines that start with prefix, taken out of the log.
  std::vector<std::string> takeStarting(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> matching;
    std::erase_if(lines_, [&](const std::string& line) {
      if (line.rfind(prefix, 0) != 0) return false;
      matching.push_back(line);
      return true;
    });
    return matching;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace sorvenix::core::testing
