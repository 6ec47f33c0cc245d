// The agent protocol: how AI agents reach the file index, the recently used
// files and the text of documents. JSON-RPC 2.0, one object per line, over
// the Unix-domain socket agent.sock in the application's data folder.
//
// This header is the single definition of the protocol for both ends: the
// method names, the two errors of its own, the socket path and the records
// of every request and answer. Records follow the codec's rules
// (plugin-kit/Codec.hpp): absent optional fields are never written, null
// reads as absent, a required field missing or of the wrong type fails.
// The params records keep what the peer sent; the effective values (the
// defaults and bounds the service applies) are their member functions.
//
// Threads: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RPCError.hpp"

namespace sorvenix::agent {

struct AgentProtocol {
  AgentProtocol() = delete;

  static constexpr std::string_view auth = "agent.auth";
  static constexpr std::string_view search = "agent.search";
  static constexpr std::string_view recent = "agent.recent";
  static constexpr std::string_view text = "agent.text";
  static constexpr std::string_view status = "agent.status";

  // -32010 "agent access is off": the policy is off and the session has not
  // authenticated. Not localised.
  static const kit::RPCError& accessOff();

  // -32011: path + " isn't available to agents (missing, excluded, or in a
  // protected folder)", localised as one text.
  static kit::RPCError notAllowed(std::string_view path);

  // agent.sock in the data folder of the application `appName`.
  static std::string socketPath(std::string_view appName);
};

// Params of agent.search.
struct AgentSearchParams {
  std::string query = {};
  std::optional<std::int64_t> limit = {};
  std::optional<std::int64_t> offset = {};

  // 50 when absent, else within 1...500.
  std::int64_t pageLimit() const;
  // The offset when above 0, else 0.
  std::int64_t pageOffset() const;

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("query", &AgentSearchParams::query), kit::field("limit", &AgentSearchParams::limit),
                      kit::field("offset", &AgentSearchParams::offset)};
  }
};

// Params of agent.recent.
struct AgentRecentParams {
  std::optional<std::int64_t> days = {};
  std::optional<std::int64_t> limit = {};
  std::optional<std::string> query = {};

  // 7 when absent, else within 1...365.
  std::int64_t lookBackDays() const;
  // 30 when absent, else within 1...500.
  std::int64_t fileLimit() const;

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("days", &AgentRecentParams::days), kit::field("limit", &AgentRecentParams::limit),
                      kit::field("query", &AgentRecentParams::query)};
  }
};

// Params of agent.text.
struct AgentTextParams {
  std::string path = {};  // a leading "~" stands for the home folder
  std::optional<std::int64_t> maxChars = {};

  // 20,000 when absent, else within 100...500,000 (grapheme clusters).
  std::int64_t charLimit() const;

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("path", &AgentTextParams::path), kit::field("maxChars", &AgentTextParams::maxChars)};
  }
};

// One file, folder, application or plug-in item of a result.
struct AgentFile {
  std::string path = {};  // absolute path, or an "item://" or "answer:" address
  std::string kind = {};  // "file", "folder", "app", or a plug-in item's kind ("item" when unknown)
  std::optional<std::int64_t> size = {};
  std::optional<double> modified = {};  // seconds since 1970, with the fraction
  std::optional<double> lastUsed = {};  // seconds since 1970; recent files only
  std::optional<std::string> snippet = {};
  std::optional<std::string> title = {};
  std::optional<std::string> subtitle = {};

  friend bool operator==(const AgentFile&, const AgentFile&) = default;

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("path", &AgentFile::path),         kit::field("kind", &AgentFile::kind),
                      kit::field("size", &AgentFile::size),         kit::field("modified", &AgentFile::modified),
                      kit::field("lastUsed", &AgentFile::lastUsed), kit::field("snippet", &AgentFile::snippet),
                      kit::field("title", &AgentFile::title),       kit::field("subtitle", &AgentFile::subtitle)};
  }
};

// Result of agent.search and agent.recent.
struct AgentSearchResult {
  std::int64_t total = 0;   // all matches (search), the files returned (recent)
  std::int64_t offset = 0;  // the offset applied (0 for recent)
  std::vector<AgentFile> items = {};
  std::optional<std::string> note = {};  // what the results leave out, for the agent

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("total", &AgentSearchResult::total), kit::field("offset", &AgentSearchResult::offset),
                      kit::field("items", &AgentSearchResult::items), kit::field("note", &AgentSearchResult::note)};
  }
};

// Result of agent.text.
struct AgentTextResult {
  std::string text = {};
  bool truncated = false;

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("text", &AgentTextResult::text), kit::field("truncated", &AgentTextResult::truncated)};
  }
};

// Result of agent.status.
struct AgentStatus {
  std::string app = {};
  bool ready = false;
  std::int64_t entries = 0;                 // live entries of the index, its root not counted
  std::vector<std::string> modifiers = {};  // ascending

  static constexpr auto jsonFields() {
    return std::tuple{kit::field("app", &AgentStatus::app), kit::field("ready", &AgentStatus::ready),
                      kit::field("entries", &AgentStatus::entries), kit::field("modifiers", &AgentStatus::modifiers)};
  }
};

}  // namespace sorvenix::agent
