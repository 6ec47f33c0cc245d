// PluginSession: serves the host for one plug-in object over one
// connection. PluginMain::run makes the process's session over standard
// input and output; tests make sessions over pipes.
//
// Every request runs in a task of its own (Task.hpp), so requests overlap;
// "query" and "action.run" are filed by request id before the next line is
// read, so "$/cancel" reaches them while they run. The notifications
// "files.changed", "files.initial", "files.resync", "power.changed" and
// "settings.changed" reach the plug-in one at a time, in arrival order
// ("power.changed" sets host().power() at once, before its turn). Output
// and exits of launched programs are handed over on the serial queue
// "sorvenix.plugin.processes".
//
// Replies: the result record, or null for requests without one (and for a
// result that cannot be encoded). Failures: an RPCError unchanged,
// CancellationError as RPCError::cancelled(), any other exception as code
// -32603 with its what(). Params that do not decode: "query" and
// "action.run" (and those without an integer id) get
// RPCError::invalidParams(method); "refresh" uses the reason "schedule",
// "files.resync" the reason ""; other requests get the decoding error;
// other notifications are dropped. A negative limit or maxBytes counts as 0.
//
// Lifetime: made by make(); the handlers hold the session weakly and each
// running task strongly.
//
// Threads: handlers run on the connection's queue and only start work
// there; start() is called once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/SerialQueue.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/plugin/SorvenixHost.hpp"
#include "plugin-kit/plugin/SorvenixPlugin.hpp"
#include "plugin-kit/tasks/SerialTasks.hpp"
#include "plugin-kit/tasks/Task.hpp"
#include "plugin-kit/tasks/TaskTable.hpp"

namespace sorvenix::kit {

class PluginSession : public std::enable_shared_from_this<PluginSession> {
 public:
  static std::shared_ptr<PluginSession> make(std::shared_ptr<SorvenixPlugin> plugin,
                                             std::shared_ptr<RPCConnection> connection);

  // Registers every handler, sets onClose (run on the connection's queue
  // once the connection has closed) and starts reading.
  void start(std::function<void()> onClose);

  SorvenixHost& host() { return host_; }

 private:
  PluginSession(std::shared_ptr<SorvenixPlugin> plugin, std::shared_ptr<RPCConnection> connection);

  void answerLifecycle();
  void answerQueriesAndActions();
  void answerItems();
  void hearProcesses();
  void hearEvents();

  // Registers a request handler that runs work(params) in a new task and
  // replies with its result.
  template <class Work>
  void answer(std::string_view method, Work work);
  // Runs work in a new task with locals, filed under id; replies, then
  // unfiles it.
  template <class Work>
  void cancellable(std::int64_t id, Reply reply, TaskLocals locals, Work work);
  // Registers a "query"-like request: params decoded as P (else
  // invalidParams(method)), run by work(session, params) through
  // cancellable; bindsQueryId binds the task's queryId to the request id.
  template <class P, class Work>
  void answerCancellable(std::string_view method, bool bindsQueryId, Work work);
  // Registers a notification handler for params of type P; params that do
  // not decode drop the notification.
  template <class P, class Handler>
  void hear(std::string_view method, Handler handler);
  // Queues notification work behind the earlier notification work.
  void enqueueEvent(std::function<void(SorvenixPlugin&, SorvenixHost&)> work);

  const std::shared_ptr<SorvenixPlugin> plugin_;
  const std::shared_ptr<RPCConnection> connection_;
  SorvenixHost host_;
  TaskTable tasks_;
  SerialTasks events_;
  platform::SerialQueue processQueue_{"sorvenix.plugin.processes"};
};

// The "items.text" cut: at most maxBytes bytes of text, never ending inside
// a character. Returns the text and whether it was cut.
std::pair<std::string, bool> cutText(std::string text, std::optional<std::int64_t> maxBytes);

}  // namespace sorvenix::kit
