// A test of the sorvenixd program in a home folder of its own
// (Support/DaemonHome.hpp) with a tree to index inside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include <signal.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Support/DaemonHome.hpp"
#include "sorvenixd/InstanceLock.hpp"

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

  // The build tree's D-Bus service file of the default application, its
  // command given `arguments` more, in the user's service folder of the
  // test's home (a private bus's service folder); returns that folder.
  std::string defaultServiceFile(const std::string& arguments) const {
    std::ifstream in(std::string(SORVENIX_DBUS_SERVICES) + "/com.dravimo.sorvenix.service");
    const std::string built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string exec = "Exec=" + std::string(SORVENIXD);
    EXPECT_NE(built.find(exec + "\n"), std::string::npos) << built;
    home_.write(".local/share/dbus-1/services/com.dravimo.sorvenix.service",
                std::regex_replace(built, std::regex("Exec=.*"), exec + " " + arguments));
    return home_ / ".local/share/dbus-1/services";
  }

  // The process id in the application's instance lock (0 when none).
  pid_t lockedBy(const std::string& app = "Sorvenix") const {
    std::ifstream lock(daemon_.lockFile(app));
    pid_t pid = 0;
    return lock >> pid ? pid : 0;
  }

  // Ends the copy of sorvenixd that holds the application's lock (one the
  // bus started, say), and waits for it.
  void stopDaemon(const std::string& app = "Sorvenix") const {
    const pid_t pid = lockedBy(app);
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int attempt = 0; attempt < 300; ++attempt) {
      if (std::holds_alternative<InstanceLock>(InstanceLock::take(daemon_.lockFile(app)))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
  }

  DaemonHome daemon_;
  const TemporaryFolder& home_ = daemon_.folder;
  std::string tree_ = daemon_.folder.folder("tree");
};

}  // namespace sorvenix::daemon::testing
