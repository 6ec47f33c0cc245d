// PluginProcess: one running plug-in executable as the host sees it: a child
// on three pipes, the JSON-RPC connection over its standard input and
// output, a thread that copies its standard error into the host's log line by
// line, and the process reaper's watch that reports its exit once.
//
// The child gets descriptors 0-2 only (3 too when the launch passes one),
// SIGPIPE at its default action and the host's environment, and leads a
// process group of its own. A plug-in that is not built in runs through the
// sandbox launcher, which confines itself and then executes the verified
// executable it finds at descriptor 3, so the child's pid is the plug-in's.
// Nothing of the plug-in outlives it: its group is killed when it exits,
// before it is reaped (so the group's id is still the plug-in's), and so
// are its scope (a control group of its own, where the user's service
// manager made one for a sandboxed plug-in: ProcessBounds.hpp) and the
// scope's processes that left the group. The child itself ends with the
// host whichever way the host ends (ParentDeath.hpp; the sandbox launcher
// asks for it and the plug-in keeps it). Signals go to the child's group
// and through its pidfd to the child itself; neither after the reaping, so
// a pid handed on after the plug-in was reaped is never hit.
//
// Never restarted: every start makes a new object. Releasing the object
// neither signals the child nor sends it anything; the exit watch still reaps
// it.
//
// Threads: every member may be called from any thread. The lock guards only
// the exit state and is never held while calling out. The exit handler runs
// on the global queue of default quality; the standard-error thread calls
// the log callback; completions of the connection run on its queue.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/ProcessHandle.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::host {

class PluginProcess {
 public:
  using Log = std::function<void(const std::string& line)>;
  using ExitHandler = std::function<void(int waitStatus)>;

  // What to run: `program` with `arguments` after argument 0, and
  // optionally a descriptor handed over as descriptor 3.
  struct Launch {
    std::string program;
    std::vector<std::string> arguments = {};
    int passedDescriptor = -1;
    // The plug-in's secret values, masked from the first line on.
    std::vector<std::string> secrets = {};
    // Runs through the sandbox launcher, which may give it a scope.
    bool sandboxed = false;
  };

  // Spawns the child; the connection exists but reads nothing yet. `log`
  // receives "[<id>] <line>" for each standard-error line (empty lines too;
  // bytes after the last line feed are dropped).
  // Errors: PluginError::launchFailed "<id>: <system error text>" (also
  // when no thread can be started for it); nothing then remains open or
  // running.
  static std::shared_ptr<PluginProcess> start(const PluginManifest& manifest, const Launch& launch, Log log);

  ~PluginProcess();
  PluginProcess(const PluginProcess&) = delete;
  PluginProcess& operator=(const PluginProcess&) = delete;

  const PluginManifest& manifest() const { return manifest_; }
  const std::shared_ptr<kit::RPCConnection>& connection() const { return connection_; }
  pid_t pid() const { return handle_->pid(); }

  // True once the child was reaped.
  bool exited() const;

  // Waits up to `limit` for the child to be reaped; whether it was.
  bool waitForExit(std::chrono::steady_clock::duration limit) const;

  // How the child ended: its raw wait status and the last line it wrote to
  // standard error (masked, at most maxKeptErrorLineBytes of it; empty when
  // it wrote none). Waits up to `limit` for both the reaping and the end of
  // its standard error; nothing when either has not come by then.
  struct Ending {
    int waitStatus = 0;
    std::string lastErrorLine;
  };
  static constexpr std::size_t maxKeptErrorLineBytes = 4096;
  std::optional<Ending> ending(std::chrono::steady_clock::duration limit) const;

  // Called once with the raw wait status (exit 3 gives 768, SIGKILL 9) after
  // the connection was closed; when the child has exited already, at once
  // on the calling thread. Set once.
  void setOnExit(ExitHandler onExit);

  // The plug-in's capabilities from its "initialize" reply.
  std::set<std::string> capabilities() const;
  void setCapabilities(std::set<std::string> capabilities);

  // Asks the plug-in to shut down ("shutdown", 2 s), closes the connection
  // when that request ends however it ends, and kills the child `grace`
  // seconds later (as kill() does) unless it has exited. Does nothing once it
  // has exited.
  void stop(double grace);

  // Sends SIGKILL to the child's scope, its process group and the child
  // unless the child was reaped.
  void kill();

  // Learns whether the sandbox launcher gave the plug-in a scope, and its
  // control group, while the plug-in runs (call once it answered
  // "initialize"; kill() learns it too). The scope is killed whole at stop
  // and at exit; a plug-in that exits before this is asked about its scope
  // by name, of the service manager.
  void noteScope();

  // The values replaced by "•••" in every line logged or traced for this
  // plug-in (values under 4 characters are left alone).
  void rememberSecrets(std::vector<std::string> values);
  std::string masked(std::string text) const;
  // masked() as a function that does not keep this object alive (for the
  // connection's trace, which the object owns).
  std::function<std::string(std::string)> masker() const;

 private:
  struct Life;
  explicit PluginProcess(PluginManifest manifest);

  const PluginManifest manifest_;
  const std::shared_ptr<Life> life_;
  std::shared_ptr<platform::ProcessHandle> handle_;
  std::shared_ptr<kit::RPCConnection> connection_;
};

// `text` with every occurrence of each value of 4 or more characters, and of
// its JSON-escaped form, replaced by "•••".
std::string maskSecrets(std::string text, const std::vector<std::string>& values);

}  // namespace sorvenix::host
