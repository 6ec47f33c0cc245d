// Records of an action run: the host's "action.run", the plug-in's output
// panel ("panel.update") and its questions to the user ("host.confirm").
// All three name the run by runId, a number the host never gives twice.
//
// JSON forms and decoding rules: Codec.hpp; every member starts absent or
// empty. PanelUpdate, ConfirmOption, ConfirmParams and ConfirmResult
// compare field by field.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"

namespace sorvenix::kit {

// Params of "action.run" (answered with null when the action has finished).
struct ActionRunParams {
  std::string action = {};                // the action's id in the manifest
  std::vector<std::string> paths = {};    // the selection; may be empty
  std::optional<std::string> input = {};  // the user's line, for actions that ask for one
  std::int64_t runId = 0;
  static constexpr auto jsonFields() {
    return std::tuple{field("action", &ActionRunParams::action), field("paths", &ActionRunParams::paths),
                      field("input", &ActionRunParams::input), field("runId", &ActionRunParams::runId)};
  }
};

// Params of "panel.update"; the kit sends one of the three texts at a time.
struct PanelUpdate {
  std::int64_t runId = 0;
  std::optional<std::string> append = {};   // added at the end of the panel
  std::optional<std::string> replace = {};  // takes the place of its whole content
  std::optional<std::string> status = {};   // a one-line status of the run
  friend bool operator==(const PanelUpdate&, const PanelUpdate&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("runId", &PanelUpdate::runId), field("append", &PanelUpdate::append),
                      field("replace", &PanelUpdate::replace), field("status", &PanelUpdate::status)};
  }
};

// One choice of a question.
struct ConfirmOption {
  std::string id = {};  // returned as ConfirmResult.option
  std::string label = {};
  std::optional<std::string> kind = {};  // a style, passed to the user interface unchanged
  friend bool operator==(const ConfirmOption&, const ConfirmOption&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("id", &ConfirmOption::id), field("label", &ConfirmOption::label),
                      field("kind", &ConfirmOption::kind)};
  }
};

// Params of "host.confirm".
struct ConfirmParams {
  std::int64_t runId = 0;
  std::string title = {};
  std::optional<std::string> message = {};
  std::vector<ConfirmOption> options = {};  // in the order shown
  friend bool operator==(const ConfirmParams&, const ConfirmParams&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("runId", &ConfirmParams::runId), field("title", &ConfirmParams::title),
                      field("message", &ConfirmParams::message), field("options", &ConfirmParams::options)};
  }
};

// Result of "host.confirm": {} when the user chose nothing or no run asked.
struct ConfirmResult {
  std::optional<std::string> option = {};
  friend bool operator==(const ConfirmResult&, const ConfirmResult&) = default;
  static constexpr auto jsonFields() { return std::tuple{field("option", &ConfirmResult::option)}; }
};

}  // namespace sorvenix::kit
