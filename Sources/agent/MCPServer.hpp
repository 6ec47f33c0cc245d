// MCPServer: the Model Context Protocol server through which an AI agent
// uses the system, over one JSON-RPC connection (the mcp command's standard
// input and output).
//
// It answers the protocol's own requests itself (initialize, server/discover,
// ping, tools/list) and runs a tool for each tools/call; the tools (MCPTools)
// turn calls into agent protocol requests on a connection that the backend
// hands out. Two generations are served at once: the versions that open with
// initialize, and the newer one whose requests carry their version in
// "_meta" and which finds the server with server/discover. No per-client
// state is kept; initialize is not required first.
//
// Results are objects written with sorted keys. A failing tool is a
// successful response with "isError" true; JSON-RPC errors are left to
// protocol faults (an unsupported version in "_meta": -32022; an unknown
// tool: -32602; an unknown method: -32601 from the connection).
//
// Threads: protocol requests are answered on the connection's queue; each
// tool call runs on the global user-initiated queue and blocks its thread in
// the backend and then until the agent answers or `timeout` passes, so calls
// run side by side and answer in the order they finish. The type-level
// tables are built once, on first use, and then only read.
#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/AgentProtocol.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::agent {

class MCPServer {
 public:
  // Hands out the connection to the agent service; may block (connecting,
  // starting the application, authenticating). Throws kit::RPCError when
  // there is none.
  using Backend = std::function<std::shared_ptr<kit::RPCConnection>()>;
  // One tool: the agent connection and the tools/call params to a result.
  using ToolHandler = boost::json::object (MCPServer::*)(kit::RPCConnection& agent, const kit::Params& params);

  static constexpr std::array<std::string_view, 1> modernVersions{"2026-07-28"};
  static constexpr std::array<std::string_view, 4> legacyVersions{"2025-11-25", "2025-06-18", "2025-03-26",
                                                                  "2024-11-05"};

  // Registers the handlers on `connection` (not started) and its close
  // callback: `onClose`, by default the end of the process with status 0.
  MCPServer(std::shared_ptr<kit::RPCConnection> connection, std::string version, Backend backend,
            std::function<void()> onClose = {});
  MCPServer(const MCPServer&) = delete;
  MCPServer& operator=(const MCPServer&) = delete;

  // The application's settings file, named to agents where they are told
  // that it does not let them in; empty names none. Set before start().
  std::string settingsFile;

  // Starts reading the connection.
  void start();

  // The limit of each agent request a tool makes, in seconds (30 at first).
  double timeout() const { return timeout_.load(); }
  void setTimeout(double seconds) { timeout_.store(seconds); }

  // The instructions for agents, the tool definitions and the tool table.
  static const std::string& instructions();
  static const boost::json::array& tools();
  static const std::vector<std::pair<std::string, ToolHandler>>& toolHandlers();

  // The text of a search or recent-files result that the agent reads.
  static std::string describe(const AgentSearchResult& result, const std::optional<std::string>& query);

  // Runs a tool: asks the backend, then the handler; every failure becomes a
  // tool error. Never throws.
  boost::json::object call(ToolHandler handler, const kit::Params& params);

  // A successful tool result with the text and, when it encodes, the record
  // as "structuredContent"; a failed one with the message.
  template <class Record>
  static boost::json::object result(const std::string& text, const Record& record);
  static boost::json::object toolError(const std::string& message);

  // Sends an agent request with `timeout` and waits for its answer.
  // Errors: throws kit::RPCError (timed out, connection closed, the agent's
  // error, invalidParams for an answer that does not decode).
  template <class Result, class Params>
  Result request(kit::RPCConnection& agent, std::string_view method, const Params& params) {
    return agent.request<Result>(method, params, kit::RPCConnection::Seconds(timeout()));
  }

  // The tools (MCPTools.cpp).
  boost::json::object searchFiles(kit::RPCConnection& agent, const kit::Params& params);
  boost::json::object recentFiles(kit::RPCConnection& agent, const kit::Params& params);
  boost::json::object fileText(kit::RPCConnection& agent, const kit::Params& params);

 private:
  static boost::json::object successfulResult(const std::string& text, std::optional<boost::json::value> structured);
  boost::json::object serverInfo() const;
  // Answers -32022 and returns false when "_meta" names a version not served.
  static bool checkVersion(const boost::json::object& params, const kit::Reply& reply);
  void registerHandlers();

  const std::shared_ptr<kit::RPCConnection> connection_;
  const std::string version_;
  const Backend backend_;
  std::atomic<double> timeout_{30};
};

template <class Record>
boost::json::object MCPServer::result(const std::string& text, const Record& record) {
  std::optional<boost::json::value> structured;
  if (const auto encoded = kit::encode(record)) structured = kit::parseJSON(*encoded);
  return successfulResult(text, std::move(structured));
}

}  // namespace sorvenix::agent
