// AgentService: the server side of the agent protocol (AgentProtocol.hpp).
//
// The application makes one service over its file index and plug-in host and
// hands every connection of the agent socket to serve(), which makes it a
// session: unauthenticated until an agent.auth with a granted token, answered
// when the user's policy is on or the session has authenticated with a token
// that still stands. The method
// bodies are public too (search, recent, text, status), so the application
// may call them directly.
//
// What agents see: never an entry inside one of the policy's hidden folders
// (compared on resolved paths, so ".." and links do not lead inside one),
// never the files of a client whose plug-in has its file switch off.
//
// Ownership: held by shared_ptr; every handler serve() installs holds the
// service. The index is asked for anew on each request and kept only for it.
//
// Threads: agent.auth runs on the connection's queue; the other methods on the
// global user-initiated queue, several at a time, so answers of one
// connection may leave out of order. A search routed to a plug-in holds no
// thread while the plug-in works: its answer is shaped on a worker once it
// comes, so a plug-in that never answers costs its callers time, not
// threads. `lock` guards `tokens` only; a session's own mutex guards its
// state; the two are never held together. The bodies
// take the index lock while they read the index. The callbacks given at
// construction are called from worker threads and must allow that;
// recentFiles and ranking are assigned before the first connection is served
// and read without a lock afterwards.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "SorvenixCore/ranking/RankingInputs.hpp"
#include "agent/AgentPlugins.hpp"
#include "agent/AgentProtocol.hpp"
#include "plugin-kit/RPCConnection.hpp"

namespace sorvenix::core {
class FileIndex;
struct Query;
}  // namespace sorvenix::core

namespace sorvenix::agent {

class AgentService : public std::enable_shared_from_this<AgentService> {
 public:
  // The user's agent settings, asked anew for every request.
  struct Policy {
    bool enabled = false;                    // agents may use the service without a token
    std::vector<std::string> hiddenFolders;  // absolute folders whose contents agents never see
  };

  // One recently used file: its path and when it was last used (seconds
  // since 1970).
  struct RecentFile {
    std::string path;
    double lastUsed = 0;
  };

  // What the index search puts first for a query.
  using Ranking = core::RankingInputs;

  using IndexSource = std::function<std::shared_ptr<core::FileIndex>()>;

  AgentService(std::string appName, IndexSource index, std::function<bool()> isReady,
               std::shared_ptr<AgentPlugins> plugins, std::function<Policy()> policy,
               std::function<void(const std::string&)> log);
  AgentService(const AgentService&) = delete;
  AgentService& operator=(const AgentService&) = delete;

  const std::string appName;

  // The source of recently used files, newest first; recentlyUsed by default.
  std::function<std::vector<RecentFile>(std::int64_t days)> recentFiles = &AgentService::recentlyUsed;
  // The settings file that holds "allowAIAgents" and "agentHiddenFolders",
  // named to agents where they are told what the user can change there;
  // empty names none. Set before serving.
  std::string settingsFile;
  // What the index search puts first; nothing by default.
  std::function<Ranking(std::string_view query)> ranking = [](std::string_view) { return Ranking{}; };

  // A new session token for the client (the id of the plug-in that started
  // the agent, or none): an upper-case random UUID (version 4) from the
  // system's cryptographic source. Valid until revoked.
  std::string grant(std::optional<std::string> client);

  // Stops later agent.auth calls with the token, and every later request of
  // the sessions that authenticated with it ("denied: the session's token
  // was revoked", until one authenticates again). An unknown token is
  // ignored.
  void revoke(const std::string& token);

  // Installs the five request handlers on a connection that has not been
  // started, sharing one new session. Starts and closes nothing.
  void serve(kit::RPCConnection& connection);

  // The bodies of the methods, for the session's client. Errors: throw
  // kit::RPCError (search: an empty query, a query beyond
  // core::QueryBounds, routed to a plug-in or not, as invalidParams with
  // the bound's message; recent: a filter query beyond them, likewise;
  // text: refusals and extraction failures).
  AgentSearchResult search(const AgentSearchParams& params, const std::optional<std::string>& client);

  // How a search ends: its result or its failure (the errors above).
  using SearchOutcome = std::variant<AgentSearchResult, kit::RPCError>;

  // search() without waiting: an index search ends on the calling thread
  // before this returns; a query routed to a plug-in returns at once, and
  // `completion` runs once the plug-in answered, failed or timed out, on a
  // worker of the global user-initiated queue. Runs `completion` exactly once.
  void search(const AgentSearchParams& params, const std::optional<std::string>& client,
              std::function<void(SearchOutcome)> completion);
  AgentSearchResult recent(const AgentRecentParams& params, const std::optional<std::string>& client);
  // `requester` names who waits for the agents' text helper, for its turns
  // (host::TextHelper); sessions give their own, so that one agent's pile of
  // documents delays another's by one at most.
  AgentTextResult text(const AgentTextParams& params, const std::optional<std::string>& client,
                       const std::string& requester = {});
  AgentStatus status();

  // The record of a path: kind "file", or "folder" ("app" for a path ending
  // in ".app") when isDir; size (files only) and modification time from
  // lstat, absent when that fails.
  static AgentFile file(const std::string& path, bool isDir);

  // The files of the desktop's recently-used record used within the last
  // `days` days, newest first; equal dates keep the record's order.
  static std::vector<RecentFile> recentlyUsed(std::int64_t days);

 private:
  struct IndexMatches;

  void pluginSearch(AgentPlugins::Routed routed, std::int64_t limit, std::int64_t offset,
                    const std::optional<std::string>& client, std::function<void(SearchOutcome)> completion);
  // The plug-in's outcome as the page asked for. Throws its failure.
  AgentSearchResult pluginAnswer(const AgentPlugins::Routed& routed, const AgentPlugins::Outcome& outcome,
                                 std::int64_t limit, std::int64_t offset, const std::optional<std::string>& client);
  // `parsed` is Query(query), parsed once when the bounds were checked.
  AgentSearchResult indexSearchResult(const std::string& query, const core::Query& parsed, std::int64_t limit,
                                      std::int64_t offset);
  IndexMatches indexSearch(const std::string& query, const core::Query& parsed, std::int64_t limit,
                           std::int64_t offset);
  // The note that the client's plug-in has its file switch off.
  std::string noFiles(const std::string& client);
  // The notes that matches were left out for the hidden folders: files in
  // them, and items of personal kinds, held back while any folder is hidden.
  std::string hiddenFilesNote() const;
  std::string heldBackItemsNote() const;
  // Whether the client is a plug-in whose file switch is off.
  bool filesOff(const std::optional<std::string>& client);
  // Whether the client was granted and the token still stands.
  std::optional<std::optional<std::string>> clientOf(const std::string& token);

  const IndexSource index_;
  const std::function<bool()> isReady_;
  const std::shared_ptr<AgentPlugins> plugins_;
  const std::function<Policy()> policy_;
  const std::function<void(const std::string&)> log_;

  std::mutex lock_;
  // Guarded by lock_: token -> client.
  std::unordered_map<std::string, std::optional<std::string>> tokens_;
};

}  // namespace sorvenix::agent
