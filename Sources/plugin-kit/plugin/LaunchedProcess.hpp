// LaunchedProcess: the plug-in's side of a program the host started for it
// (SorvenixHost::launch). The program runs under the host; the plug-in sees
// its output lines and exit status, writes to its standard input, stops it,
// and can speak JSON-RPC with it (rpc).
//
// Delivery order: every line and the exit reach the callbacks of observe in
// the order the host reported them. Lines (and an exit) that arrive before
// the first observe are kept and replayed to it; what arrives while a replay
// runs waits until the replay has ended, so a late observer sees the
// program's output exactly as a live one would. A later observe replaces the
// callbacks; lines from then on go to the new ones, and an exit already
// reported is reported to them again.
//
// Threads: every member may be called from any thread. The host handle
// delivers lines and the exit from its process queue. Callbacks run on the
// thread that delivers or observes, never under a lock, one at a time, so
// a callback may call observe, write or stop itself.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"

namespace sorvenix::kit {

class LaunchedProcess : public std::enable_shared_from_this<LaunchedProcess> {
 public:
  using LineCallback = std::function<void(const std::string& line)>;
  using ExitCallback = std::function<void(std::int32_t status)>;

  LaunchedProcess(const ProcessStartResult& started, std::shared_ptr<RPCConnection> connection);

  std::int64_t handle() const { return handle_; }
  const std::string& command() const { return command_; }
  const std::string& cwd() const { return cwd_; }
  const std::optional<MCPServerSpec>& sorvenixMCP() const { return sorvenixMCP_; }

  // Sets both callbacks (replacing earlier ones) and replays what came
  // before, as described at the top.
  void observe(LineCallback line, ExitCallback exit);

  // "process.write" with text exactly as given (no line end added).
  void write(const std::string& text) const;
  // "process.stop".
  void stop() const;

  // A JSON-RPC connection with the program over its standard input and
  // output, already started; the caller sends requests on it. Handlers
  // belong in setUp, which runs before the connection reads its first line:
  // lines the program wrote before rpc are read at once, and a handler
  // registered after rpc returned could miss them. Takes over observation:
  // every line of the program goes to the connection, every message the
  // connection writes goes to the program as one "process.write" (the line
  // plus "\n"), and the program's exit ends the connection's input, so it
  // closes and fails its pending requests with RPCError::closed().
  // Errors: throws std::system_error when no pipe or thread can be made.
  std::shared_ptr<RPCConnection> rpc(const std::string& label,
                                     const std::function<void(RPCConnection&)>& setUp = nullptr);

  // For SorvenixHost only: the lines of one "process.output", and the
  // status of "process.exited".
  void deliver(const std::vector<std::string>& lines);
  void recordExit(std::int32_t status);

 private:
  using Event = std::variant<std::string, std::int32_t>;  // a line, or the exit status

  // Hands queued events to the callbacks until none are left, unless
  // another thread is doing so already.
  void drain(std::unique_lock<std::mutex>& lock);

  const std::int64_t handle_;
  const std::string command_;
  const std::string cwd_;
  const std::optional<MCPServerSpec> sorvenixMCP_;
  const std::shared_ptr<RPCConnection> connection_;

  std::mutex lock_;
  // Guarded by lock_:
  std::vector<std::string> buffered_;  // lines before the first observe
  std::deque<Event> pending_;          // events waiting for the callbacks
  std::shared_ptr<LineCallback> onLine_;
  std::shared_ptr<ExitCallback> onExit_;
  std::optional<std::int32_t> exitStatus_;
  bool draining_ = false;
};

}  // namespace sorvenix::kit
