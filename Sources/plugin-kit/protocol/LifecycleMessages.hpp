// Records that start and stop a plug-in, tell it the host's state (power,
// settings), ask it to refresh, resynchronise, cancel or run a command, and
// carry what it reports back (status panel, progress, log lines, command
// results). NoParams ("shutdown", "files.initial") is in Codec.hpp.
//
// JSON forms and decoding rules: Codec.hpp; every member starts absent or
// empty. PowerParams, RefreshParams, ResyncParams, StatusItem and
// StatusParams compare field by field (an absent list differs from an empty
// one); the kit sends a status only when it differs from the last one sent.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit {

using StringMap = std::map<std::string, std::string>;

// Params of "power.changed", and InitializeParams.power.
struct PowerParams {
  bool onBattery = false;
  bool saveEnergy = false;  // set by the program that runs the host
  friend bool operator==(const PowerParams&, const PowerParams&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("onBattery", &PowerParams::onBattery), field("saveEnergy", &PowerParams::saveEnergy)};
  }
};

// Params of "initialize", host to plug-in.
struct InitializeParams {
  std::int64_t protocol = 0;  // PluginProtocol::version
  std::string hostVersion = {};
  StringMap settings = {};                                    // every stored value, secrets included; no defaults added
  std::optional<PowerParams> power = {};                      // the host always sends it
  std::optional<std::vector<std::string>> capabilities = {};  // HostCapability::all
  std::optional<std::string> language = {};                   // the user interface's language code
  std::optional<StringMap> strings = {};                      // the plug-in's translations for that language
  static constexpr auto jsonFields() {
    return std::tuple{field("protocol", &InitializeParams::protocol),
                      field("hostVersion", &InitializeParams::hostVersion),
                      field("settings", &InitializeParams::settings),
                      field("power", &InitializeParams::power),
                      field("capabilities", &InitializeParams::capabilities),
                      field("language", &InitializeParams::language),
                      field("strings", &InitializeParams::strings)};
  }
};

// Result of "initialize", plug-in to host. No capabilities (or a result
// that does not decode) counts as the empty set.
struct InitializeResult {
  std::int64_t protocol = 0;
  std::optional<std::vector<std::string>> capabilities = {};  // the kit always sends it
  static constexpr auto jsonFields() {
    return std::tuple{field("protocol", &InitializeResult::protocol),
                      field("capabilities", &InitializeResult::capabilities)};
  }
};

// Params of "settings.changed": the complete settings after the change.
struct SettingsParams {
  StringMap settings = {};
  static constexpr auto jsonFields() { return std::tuple{field("settings", &SettingsParams::settings)}; }
};

// Params of "refresh" (a request answered with null): "start", "schedule",
// "settings" or "user".
struct RefreshParams {
  std::string reason = {};
  friend bool operator==(const RefreshParams&, const RefreshParams&) = default;
  static constexpr auto jsonFields() { return std::tuple{field("reason", &RefreshParams::reason)}; }
};

// Params of "files.resync": "overflow", "start", "files", or the caller's
// reason when the whole index changed.
struct ResyncParams {
  std::string reason = {};
  friend bool operator==(const ResyncParams&, const ResyncParams&) = default;
  static constexpr auto jsonFields() { return std::tuple{field("reason", &ResyncParams::reason)}; }
};

// Params of "$/cancel": the id of the "query" or "action.run" to stop.
struct CancelParams {
  std::int64_t id = 0;
  static constexpr auto jsonFields() { return std::tuple{field("id", &CancelParams::id)}; }
};

// One row of a plug-in's status panel.
struct StatusItem {
  std::string label = {};  // already translated
  std::string value = {};
  std::optional<std::string> tone = {};  // "warning" on a row that needs attention
  friend bool operator==(const StatusItem&, const StatusItem&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("label", &StatusItem::label), field("value", &StatusItem::value),
                      field("tone", &StatusItem::tone)};
  }
};

// Params of "status", plug-in to host: the whole panel.
struct StatusParams {
  std::vector<StatusItem> items = {};
  std::optional<std::vector<std::string>> disabled = {};  // the kit leaves an empty list out
  friend bool operator==(const StatusParams&, const StatusParams&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("items", &StatusParams::items), field("disabled", &StatusParams::disabled)};
  }
};

// Params of "progress", plug-in to host.
struct ProgressParams {
  std::int64_t done = 0;
  std::optional<std::int64_t> total = {};
  std::optional<std::string> message = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("done", &ProgressParams::done), field("total", &ProgressParams::total),
                      field("message", &ProgressParams::message)};
  }
};

// Params of "log", plug-in to host; the built-in plug-ins use the levels
// "info" and "error".
struct LogParams {
  std::string level = {};
  std::string message = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("level", &LogParams::level), field("message", &LogParams::message)};
  }
};

// Params of "command.run": the id of a command the manifest declares.
struct CommandRunParams {
  std::string id = {};
  static constexpr auto jsonFields() { return std::tuple{field("id", &CommandRunParams::id)}; }
};

// Result of "command.run"; {} when the command has nothing to say.
struct CommandRunResult {
  std::optional<std::string> message = {};
  static constexpr auto jsonFields() { return std::tuple{field("message", &CommandRunResult::message)}; }
};

}  // namespace sorvenix::kit
