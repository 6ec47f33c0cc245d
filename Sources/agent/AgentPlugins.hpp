// What the agent service asks of the plug-in host: routing a query to the
// plug-in whose keyword it carries, that plug-in's answer, the user's file
// switch per plug-in, item sharing and the items themselves.
//
// The desktop application implements it over its plug-in host and hands it
// to the service; a service without one searches the file index only and
// knows no per-plug-in switches.
//
// Threads: every member is called from worker threads, several at once, and
// must be safe for that. None is called with the index lock held.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/QueryMessages.hpp"

namespace sorvenix::agent {

class AgentPlugins {
 public:
  // A query that names a plug-in by its keyword.
  struct Routed {
    std::string modifier;  // the keyword, for messages ("about")
    std::string query;     // the whole query text, as routed
  };

  // How the plug-in answered: its results, or its failure (its own error or
  // the host's time-out).
  struct Outcome {
    std::vector<kit::ResultItem> results;
    std::optional<kit::RPCError> failure;
  };

  // A stored plug-in item as it is shown.
  struct ShownItem {
    kit::Item item;
    std::string kind;              // the name of the kind the item is shown as
    std::optional<bool> personal;  // that kind's "personal" key in the provider's manifest
  };

  virtual ~AgentPlugins() = default;

  // The keywords that route queries: those of the enabled plug-ins, a
  // keyword the user chose in place of its plug-in's own.
  virtual std::set<std::string> modifiers() = 0;

  // The plug-in routing of the query, when a word of it is "<keyword>:".
  virtual std::optional<Routed> route(std::string_view query) = 0;

  // Asks the routed plug-in for at most `limit` results; `completion` runs
  // exactly once, on another thread, when it answered, failed or timed out.
  virtual void query(const Routed& routed, std::int64_t limit, std::function<void(Outcome)> completion) = 0;

  // Whether the plug-in with this id may read files (its file switch).
  virtual bool readsFiles(const std::string& plugin) = 0;

  // Whether the plug-in may read the item at this address.
  virtual bool canRead(const std::string& address, const std::string& plugin) = 0;

  // The item at this address; nothing for file paths, unknown providers and
  // unknown items.
  virtual std::optional<ShownItem> item(const std::string& address) = 0;

  // The name of the installed plug-in with this manifest id, when there is one.
  virtual std::optional<std::string> name(const std::string& plugin) = 0;
};

}  // namespace sorvenix::agent
