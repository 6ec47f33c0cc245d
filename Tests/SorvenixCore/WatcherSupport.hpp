// Helpers for the watcher tests: an index's live paths (IndexFixtures.hpp), GNU find's answer
// for the same tree, and a log that collects lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "SorvenixCore/IndexFixtures.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/FindOracle.hpp"
#include "SorvenixCore/watch/Watcher.hpp"

namespace sorvenix::core::testing {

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
