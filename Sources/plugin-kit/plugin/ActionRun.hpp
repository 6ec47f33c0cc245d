// ActionRun: the handle of one run of an action, given to the plug-in's
// runAction. Through it the plug-in writes to the run's panel on the host
// and asks the user to confirm something; everything it sends names the run
// by its id.
//
// Threads: every member may be called from any thread; the object lives as
// long as the plug-in keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/ActionMessages.hpp"

namespace sorvenix::kit {

class ActionRun {
 public:
  ActionRun(std::int64_t id, std::shared_ptr<RPCConnection> connection) : id_(id), connection_(std::move(connection)) {}

  // The runId of the "action.run" request.
  std::int64_t id() const { return id_; }

  // "panel.update" with only this text: added at the panel's end, replacing
  // its content, or as the run's one-line status. Never fails.
  void append(const std::string& text) const;
  void replace(const std::string& text) const;
  void status(const std::string& text) const;

  // Asks the user through "host.confirm" and waits: the id of the chosen
  // option, or nullopt when the question was dismissed.
  // Errors: throws the host's RPCError, RPCError::closed() when the
  // connection closes first, or the decoding error of a wrong answer.
  std::optional<std::string> confirm(const std::string& title, const std::optional<std::string>& message,
                                     const std::vector<ConfirmOption>& options) const;

 private:
  const std::int64_t id_;
  const std::shared_ptr<RPCConnection> connection_;
};

}  // namespace sorvenix::kit
