// Programs and connections for the tests of launched programs: executable
// scripts in a folder, waiting for a condition with a deadline, and a host
// connection linked to a plug-in connection that records what it is told.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files/FileDescriptor.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/PluginProtocol.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"

namespace sorvenix::host::testing {

// Writes an executable /bin/sh script `name` with `body` into folder.
inline std::string writeScript(const sorvenix::testing::TemporaryFolder& folder, const std::string& name,
                               const std::string& body) {
  const std::string path = folder.write(name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Polls until `condition` holds; false when `limit` passes first.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// True once no process has the id (exited and reaped by whoever owns it).
inline bool processGone(pid_t pid) {
  return eventually([pid] {
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    // A zombie waits for its parent; it runs no more.
    std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (stat == nullptr) return true;
    char state = 0;
    const int read = std::fscanf(stat, "%*d %*s %c", &state);
    std::fclose(stat);
    return read == 1 && state == 'Z';
  });
}

// Records values handed over from other threads and waits for them.
template <class T>
class Recorded {
 public:
  void add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
    changed_.notify_all();
  }
  std::vector<T> values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }
  // Waits until `done(values)` holds; false after 30 seconds.
  bool waitFor(const std::function<bool(const std::vector<T>&)>& done) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(values_); });
  }
  bool waitForCount(std::size_t count) const {
    return waitFor([count](const std::vector<T>& values) { return values.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<T> values_;
};

// The host's end and the plug-in's end of one conversation, both started.
// The plug-in's end records "process.output" and "process.exited".
struct PluginLink {
  PluginLink() {
    int toPlugin[2];
    int toHost[2];
    EXPECT_EQ(::pipe2(toPlugin, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(toHost, O_CLOEXEC), 0);
    host = kit::RPCConnection::make(platform::files::FileDescriptor(toHost[0]),
                                    platform::files::FileDescriptor(toPlugin[1]), "host");
    plugin = kit::RPCConnection::make(platform::files::FileDescriptor(toPlugin[0]),
                                      platform::files::FileDescriptor(toHost[1]), "plugin");
    // The recorders outlive the link: a handler may still run after it.
    plugin->onNotification(std::string(kit::PluginProtocol::processOutput), [output = output](kit::Params params) {
      output->add(kit::decode<kit::ProcessOutputParams>(params));
    });
    plugin->onNotification(std::string(kit::PluginProtocol::processExited), [exits = exits](kit::Params params) {
      exits->add(kit::decode<kit::ProcessExitedParams>(params));
    });
    plugin->start();
  }
  ~PluginLink() {
    host->close();
    plugin->close();
  }

  // The lines of every process.output of the handle, in order.
  std::vector<std::string> lines(std::int64_t handle) const { return linesIn(output->values(), handle); }
  // Waits until the handle has sent `count` lines; false after 30 seconds.
  bool waitForLines(std::int64_t handle, std::size_t count) const {
    return output->waitFor([&](const auto& batches) { return linesIn(batches, handle).size() >= count; });
  }
  // The status process.exited reported for the handle; waits for it.
  std::optional<std::int32_t> exitStatus(std::int64_t handle) const {
    std::optional<std::int32_t> status;
    exits->waitFor([&](const std::vector<kit::ProcessExitedParams>& all) {
      for (const auto& exit : all) {
        if (exit.handle == handle) status = exit.status;
      }
      return status.has_value();
    });
    return status;
  }

  static std::vector<std::string> linesIn(const std::vector<kit::ProcessOutputParams>& batches, std::int64_t handle) {
    std::vector<std::string> all;
    for (const auto& batch : batches) {
      if (batch.handle == handle) all.insert(all.end(), batch.lines.begin(), batch.lines.end());
    }
    return all;
  }

  std::shared_ptr<kit::RPCConnection> host;
  std::shared_ptr<kit::RPCConnection> plugin;
  std::shared_ptr<Recorded<kit::ProcessOutputParams>> output = std::make_shared<Recorded<kit::ProcessOutputParams>>();
  std::shared_ptr<Recorded<kit::ProcessExitedParams>> exits = std::make_shared<Recorded<kit::ProcessExitedParams>>();
};

}  // namespace sorvenix::host::testing
