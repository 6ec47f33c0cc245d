// A test of the sorvenixd program in a home folder of its own
// (Support/DaemonHome.hpp) with a tree to index inside it.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "Support/DaemonHome.hpp"

namespace sorvenix::daemon::testing {

using sorvenix::testing::ChildProcess;
using sorvenix::testing::DaemonHome;
using sorvenix::testing::TemporaryFolder;

class DaemonTest : public ::testing::Test {
 protected:
  // sorvenixd over the tree, with `more` arguments.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& more = {}) const {
    return daemon_.start(tree_, more);
  }

  // Entries in the tree below its root, as the index counts them.
  std::int64_t treeEntries() const {
    std::int64_t count = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(tree_); it != decltype(it)(); ++it) ++count;
    return count;
  }

  DaemonHome daemon_;
  const TemporaryFolder& home_ = daemon_.folder;
  std::string tree_ = daemon_.folder.folder("tree");
};

}  // namespace sorvenix::daemon::testing
