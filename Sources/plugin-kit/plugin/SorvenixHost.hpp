// SorvenixHost: a plug-in's handle on the host. One per plug-in process,
// made by the session over its connection and passed to every operation of
// the plug-in.
//
// It holds what the host said at "initialize" (language, capabilities,
// power), sends the plug-in's requests (files, text, copies, launch: each
// waits for the host's answer, without a time limit) and notifications
// (status, items, progress, partial results, log), and routes the output
// and exits of launched programs to their LaunchedProcess.
//
// Before "initialize": language "en", no host capabilities, power with both
// flags false; status and items then send nothing.
//
// Threads: every member may be called from any thread at once; one lock
// guards the fields and is never held while sending, waiting for the host or
// calling into a LaunchedProcess. Requests must not be made on the
// connection's own queue (the process stops with a message).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/plugin/LaunchedProcess.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::kit {

class SorvenixHost {
 public:
  explicit SorvenixHost(std::shared_ptr<RPCConnection> connection);
  SorvenixHost(const SorvenixHost&) = delete;
  SorvenixHost& operator=(const SorvenixHost&) = delete;

  // ---- What the host said.
  std::string language() const;
  std::set<std::string> hostCapabilities() const;
  PowerParams power() const;
  void setPower(PowerParams power);
  // Written by the session's "initialize".
  void setLanguage(std::string language);
  void setHostCapabilities(std::set<std::string> capabilities);

  // ---- Requests (errors: the host's RPCError, RPCError::closed() when the
  // connection closes first, RPCError::invalidParams for an answer that
  // does not decode).

  // One page of the plug-in's file list ("host.files").
  HostFilesResult files(const std::optional<std::string>& cursor, std::int64_t limit);
  // A document's text ("host.text").
  HostTextResult text(const std::string& path, const std::optional<std::int64_t>& maxBytes);

  // Private, readable copies of files, in the folder "sorvenix-copies" of
  // the process's private temporary folder (the per-user one of
  // Platform/Paths; the container's TMPDIR in a sandbox), emptied first.
  // Returns requested path -> path of its copy. In a sandbox (the variable
  // APP_SANDBOX_CONTAINER_ID is set) the host makes the copies ("host.copy")
  // and the keys are the host's paths; otherwise the files are copied here
  // ("~" at the start means the home folder), a missing file gets no entry,
  // and the keys are the paths exactly as requested. Two files with the same
  // name collide: the second fails.
  // Errors: std::system_error when the folder cannot be made or a file
  // cannot be copied (copies made before stay), or the host's error.
  std::map<std::string, std::string> copies(const std::vector<std::string>& paths);
  // Removes the copies folder; errors are ignored.
  void discardCopies();

  // Starts the program the manifest declares under launch ("process.start").
  std::shared_ptr<LaunchedProcess> launch(const std::string& launch, const std::optional<std::string>& cwd = {});

  // ---- Notifications (never fail; dropped once the connection is closed).

  // The status panel; sent only with the host capability "panel" and only
  // when it differs from the last one sent (an empty disabled list counts as
  // none).
  void status(const std::vector<StatusItem>& items, const std::vector<std::string>& disabled = {});
  // Publishes items; sent only with the host capability "items".
  void items(const std::vector<Item>& upsert, const std::vector<std::string>& remove, bool all = false);
  void progress(std::int64_t done, const std::optional<std::int64_t>& total = {},
                const std::optional<std::string>& message = {});
  // Results found so far; sent only from within a query's task (or a task
  // started from it), naming that query.
  void partialResults(const std::vector<ResultItem>& items);
  void log(const std::string& message, const std::string& level);

  // The request id of the query the current task answers, if any.
  static std::optional<std::int64_t> queryId();

  // ---- For the session's process queue only: wait (up to 200 x 5 ms) for
  // the handle to be filed, then hand over; otherwise drop.
  void processOutput(const ProcessOutputParams& params);
  void processExited(const ProcessExitedParams& params);

 private:
  // The filed process; removes it when remove is set. Waits as above.
  std::shared_ptr<LaunchedProcess> waitForProcess(std::int64_t handle, bool remove);

  const std::shared_ptr<RPCConnection> connection_;

  mutable std::mutex lock_;
  // Guarded by lock_:
  PowerParams power_;
  std::set<std::string> capabilities_;
  std::unordered_map<std::int64_t, std::shared_ptr<LaunchedProcess>> processes_;
  std::optional<StatusParams> lastStatus_;
  std::string language_ = "en";
};

}  // namespace sorvenix::kit
