// What a query to a plug-in (or an action run) gives its caller: the
// outcome its callbacks receive, and the handle through which it is
// cancelled.
//
// Threads: PluginQueryOutcome is a value. PluginQueryHandle is shared by
// the caller and the host; cancel() may be called from any thread, any
// number of times. Its fields are the host's; one lock guards them, and the
// cancel action runs outside it.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <variant>
#include <vector>

#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::host {

class PluginQueryOutcome {
 public:
  // The answer, or a partial answer, already shaped for showing.
  static PluginQueryOutcome results(std::vector<kit::ResultItem> items) { return PluginQueryOutcome(std::move(items)); }
  // Why there is no answer.
  static PluginQueryOutcome failed(kit::RPCError error) { return PluginQueryOutcome(std::move(error)); }

  bool isFailure() const { return value_.index() == 1; }
  // Requires: !isFailure().
  const std::vector<kit::ResultItem>& items() const { return std::get<0>(value_); }
  // Requires: isFailure().
  const kit::RPCError& error() const { return std::get<1>(value_); }

 private:
  explicit PluginQueryOutcome(std::variant<std::vector<kit::ResultItem>, kit::RPCError> value)
      : value_(std::move(value)) {}

  std::variant<std::vector<kit::ResultItem>, kit::RPCError> value_;
};

class PluginQueryHandle {
 public:
  // Cancels the query or run: no completion and no further partial result
  // reaches the caller once this returns (a failure already on its way
  // excepted), and the plug-in is told once when the request has gone out.
  // Later calls do nothing.
  void cancel();

 private:
  // The host's services that ask plug-ins on a handle's behalf.
  friend class PluginQueries;
  friend class PluginActions;

  bool isCancelled() const;
  // What cancelling must do once the request is on its way: kept for a
  // later cancel(), or run at once (outside the lock) when the handle is
  // cancelled already.
  void setOnCancel(std::function<void()> action);

  mutable std::mutex lock_;
  bool cancelled_ = false;          // guarded by lock_; set once
  std::function<void()> onCancel_;  // guarded by lock_; never cleared
};

}  // namespace sorvenix::host
