// Records of the programs a host starts for a plug-in ("process.start"),
// their output and end ("process.output", "process.exited"), and the
// plug-in's writes and stops ("process.write", "process.stop"). A handle is
// the host's number for one started program, never given twice.
//
// JSON forms and decoding rules: Codec.hpp; every member starts absent or
// empty. MCPServerSpec compares field by field with strings as Unicode text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RecordEquality.hpp"

namespace sorvenix::kit {

// Params of "process.start".
struct ProcessStartParams {
  std::string launch = {};              // the id of an access.launch entry of the manifest
  std::optional<std::string> cwd = {};  // absent: the home folder
  static constexpr auto jsonFields() {
    return std::tuple{field("launch", &ProcessStartParams::launch), field("cwd", &ProcessStartParams::cwd)};
  }
};

// How a started program reaches the system's MCP server.
struct MCPServerSpec {
  std::string name = {};
  std::string command = {};
  std::vector<std::string> args = {};
  friend bool operator==(const MCPServerSpec& a, const MCPServerSpec& b) { return unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{field("name", &MCPServerSpec::name), field("command", &MCPServerSpec::command),
                      field("args", &MCPServerSpec::args)};
  }
};

// Result of "process.start".
struct ProcessStartResult {
  std::int64_t handle = 0;
  std::string command = {};  // the executable started
  std::string cwd = {};      // the folder it runs in
  std::optional<MCPServerSpec> sorvenixMCP = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("handle", &ProcessStartResult::handle), field("command", &ProcessStartResult::command),
                      field("cwd", &ProcessStartResult::cwd), field("sorvenixMCP", &ProcessStartResult::sorvenixMCP)};
  }
};

// Params of "process.output": the lines of one read, each without its line
// feed, ill-formed UTF-8 replaced.
struct ProcessOutputParams {
  std::int64_t handle = 0;
  std::vector<std::string> lines = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("handle", &ProcessOutputParams::handle), field("lines", &ProcessOutputParams::lines)};
  }
};

// Params of "process.exited".
struct ProcessExitedParams {
  std::int64_t handle = 0;
  std::int32_t status = 0;  // the exit code, or 128 + the signal number
  static constexpr auto jsonFields() {
    return std::tuple{field("handle", &ProcessExitedParams::handle), field("status", &ProcessExitedParams::status)};
  }
};

// Params of "process.write": bytes for the program's standard input, as they
// are (no line end added).
struct ProcessWriteParams {
  std::int64_t handle = 0;
  std::string text = {};
  static constexpr auto jsonFields() {
    return std::tuple{field("handle", &ProcessWriteParams::handle), field("text", &ProcessWriteParams::text)};
  }
};

// Params of "process.stop".
struct ProcessHandleParams {
  std::int64_t handle = 0;
  static constexpr auto jsonFields() { return std::tuple{field("handle", &ProcessHandleParams::handle)}; }
};

}  // namespace sorvenix::kit
