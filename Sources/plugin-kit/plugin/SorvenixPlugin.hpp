// SorvenixPlugin: what a plug-in object implements. A plug-in program makes
// one and hands it to PluginMain::run; the kit then calls it for every
// request and notification of the host.
//
// Only query is required. Every other operation has a default: the
// requests a plug-in does not offer fail with RPCError::methodNotFound, the
// notifications do nothing. The three query operations chain by default:
// "query" reaches queryResultAuto, which calls queryResult, which calls
// query and adds cacheSeconds(); a plug-in overrides the level it needs.
//
// Errors: a request operation fails by throwing. The host receives an
// RPCError unchanged, CancellationError as RPCError::cancelled(), and any
// other exception as code -32603 with its what(). Notification operations
// (filesChanged ... settingsChanged, shutdown) cannot fail: what they throw
// is dropped; they report problems through host.log or host.status.
//
// Threads: the object is shared for the life of the process and called from
// several tasks at once: every request runs in a task of its own, beside
// the others and beside the notification work. The notification operations
// run one at a time, in the order their notifications arrived. The object
// guards its own state. Long work should look for cancellation
// (checkCancellation(), Task.hpp) where the host may cancel it: queryResult
// and runAction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin-kit/plugin/ActionRun.hpp"
#include "plugin-kit/plugin/SorvenixHost.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"
#include "plugin-kit/protocol/LifecycleMessages.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::kit {

class SorvenixPlugin {
 public:
  virtual ~SorvenixPlugin() = default;

  // "initialize", with the plug-in's current settings. Default: nothing.
  virtual void initialize(SorvenixHost& host, const StringMap& settings);

  // The results for text; the kit keeps at most limit of them (limit >= 0).
  virtual std::vector<ResultItem> query(const std::string& text, std::int64_t limit, SorvenixHost& host) = 0;

  // Default: query's items with cacheSeconds().
  virtual QueryResult queryResult(const std::string& text, std::int64_t limit, SorvenixHost& host);

  // What "query" calls; isAuto tells that the host routed the query here by
  // the plug-in's automatic triggers. Default: queryResult, ignoring isAuto.
  virtual QueryResult queryResultAuto(const std::string& text, std::int64_t limit, bool isAuto, SorvenixHost& host);

  // Seconds the host may reuse an answer; nothing, zero or less: never.
  // Default: nothing.
  virtual std::optional<double> cacheSeconds() const;

  // The capabilities announced in the "initialize" answer. Default: both
  // plug-in capabilities ("files.resync", "power.changed").
  virtual std::vector<std::string> capabilities() const;

  // Notifications; defaults do nothing.
  virtual void filesChanged(const std::vector<FileChange>& changes, SorvenixHost& host);
  virtual void filesInitial(SorvenixHost& host);
  virtual void filesResync(const std::string& reason, SorvenixHost& host);
  virtual void powerChanged(const PowerParams& power, SorvenixHost& host);
  virtual void settingsChanged(const StringMap& settings, SorvenixHost& host);
  // "shutdown" (a request answered with null; the process keeps running
  // until the host closes its input). Default: nothing.
  virtual void shutdown(SorvenixHost& host);

  // "action.run". Default: fails with methodNotFound("action " + action).
  virtual void runAction(const std::string& action, const std::vector<std::string>& paths,
                         const std::optional<std::string>& input, const std::shared_ptr<ActionRun>& run,
                         SorvenixHost& host);

  // "command.run": a message for the user, or nothing. Default: fails with
  // methodNotFound("command " + command).
  virtual std::optional<std::string> runCommand(const std::string& command, SorvenixHost& host);

  // "items.text". Default: fails with methodNotFound("items.text").
  virtual std::string itemText(const std::string& item, SorvenixHost& host);

  // "items.open". Default: fails with methodNotFound("items.open").
  virtual void openItem(const std::string& item, SorvenixHost& host);

  // "items.preview": preview HTML, or nothing when the item has none (the
  // host then gets methodNotFound("items.preview")). Default: nothing.
  virtual std::optional<std::string> itemPreview(const std::string& item, SorvenixHost& host);

  // "refresh" with "start", "schedule", "settings" or "user". Default:
  // nothing.
  virtual void refresh(const std::string& reason, SorvenixHost& host);
};

}  // namespace sorvenix::kit
