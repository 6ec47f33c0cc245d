// build/bin/test-plugin started as the host starts a plug-in: three pipes,
// a host-side connection over its standard input and output, its standard
// error collected, its exit status awaited.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/Dispatch/Semaphore.hpp"
#include "Platform/Dispatch/SerialQueue.hpp"
#include "Platform/Process/Spawn.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/ReadLines.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"

namespace sorvenix::kit::testing {

// The exit callback and the error reader run on other threads. They share a State through their
// own shared_ptr copies and do not touch this object.
class PluginProcess {
 public:
  explicit PluginProcess(std::string program = SORVENIX_TEST_PLUGIN) {
    platform::SpawnOptions options;
    options.program = std::move(program);
    options.input = options.output = options.error = platform::ChildStream::pipe;
    auto spawned = platform::spawn(options, exitQueue_, [state = state_](int waitStatus) {
      // The status is stored before the signal, so whoever has waited for exited can read it.
      state->waitStatus = waitStatus;
      state->exited.signal();
    });
    process = spawned.process;
    // The streams cross over: the plug-in's output is the connection's input and the other way
    // round. release() gives up the descriptors, so they have one owner.
    connection = RPCConnection::make(platform::files::FileDescriptor(spawned.output.release()),
                                     platform::files::FileDescriptor(spawned.input.release()), "host");
    connection->start();
    errorReader_ = std::thread([state = state_, fd = spawned.error.release()] {
      std::string rest = readLines(fd, [&](LineBatch lines) {
        std::lock_guard guard(state->lock);
        for (auto line : lines) state->errorLines.emplace_back(line);
      });
      ::close(fd);
    });
  }
  // The reader ends when the plug-in's error stream ends, so a plug-in that still runs is killed
  // before the join; joined first, the reader could wait forever.
  ~PluginProcess() {
    connection->close();
    if (!state_->exitedOnce) {
      process->signal(SIGKILL);
      exitStatus();
    }
    errorReader_.join();
  }

  // initialize with these settings; the result.
  InitializeResult initialize(const StringMap& settings) {
    return connection->request<InitializeResult>(
        "initialize", InitializeParams{.protocol = 1, .hostVersion = "test", .settings = settings},
        std::chrono::seconds(20));
  }

  // The exit status (WEXITSTATUS), waiting up to 20 s; -1 for none.
  int exitStatus() {
    // exited is signalled once, so the flag lets later calls and the destructor skip a wait that
    // would time out.
    if (!state_->exitedOnce) {
      if (!state_->exited.wait(std::chrono::seconds(20))) return -1;
      state_->exitedOnce = true;
    }
    // A death by signal is reported as shells do: SIGKILL, number 9, gives 137.
    return WIFEXITED(state_->waitStatus) ? WEXITSTATUS(state_->waitStatus) : 128 + WTERMSIG(state_->waitStatus);
  }

  // Returns a copy made under the lock, since the reader may still be adding lines.
  std::vector<std::string> errorLines() {
    std::lock_guard guard(state_->lock);
    return state_->errorLines;
  }

  std::shared_ptr<platform::ProcessHandle> process;
  std::shared_ptr<RPCConnection> connection;

 private:
  struct State {
    platform::Semaphore exited;
    int waitStatus = 0;
    bool exitedOnce = false;
    std::mutex lock;
    std::vector<std::string> errorLines;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  platform::SerialQueue exitQueue_{"test.plugin.exit"};
  std::thread errorReader_;
};

}  // namespace sorvenix::kit::testing
