// PluginLaunches: the programs the host runs for its plug-ins, the host's
// side of "process.start", "process.write" and "process.stop".
//
// A plug-in may have the host start only the programs its manifest declares
// (access.launch), found on the login PATH (LoginEnvironment), with the
// declared arguments and nothing else: no shell ever reads them, and the
// plug-in chooses only which declared program runs and in which folder.
// Programs are children of the host, in process groups of their own, with
// the login environment (LaunchedProgram) and never a value of the
// plug-in's.
//
// The working folder: a program runs unconfined, as the user, and many read
// configuration from their working folder and the folders above it (git's
// .git/config with its core.fsmonitor command, a Makefile, package.json,
// Python's modules). So it never runs in a folder the plug-in can write or
// ship: only in one that the plug-in may read through the user's file
// access and that lies outside every plug-in's container, bundle and
// project, installed or not (mayWorkIn, the host's rule); in any other case
// in the home folder, or in "/" when the home folder itself lies in a
// plug-in's bundle or project (BundleFolders.hpp) or in the folder the
// plug-in came in. That folder (cameFrom: the one that held its bundle,
// archive or project, PluginOrigins) and every folder below it is refused
// outright: its author may have shipped anything there, beside the bundle.
//
// start(params, pluginId, manifest, connection), in order:
//   1. the launch: the first access.launch entry whose id is params.launch;
//      none: RPCError::denied(id + " isn't one of the programs plugin.json
//      declares (access.launch)");
//   2. its `requires`, then its command, resolved on the login PATH; either
//      missing: RPCError::notInstalled(that text);
//   3. the folder: params.cwd with a leading "~" expanded and resolved
//      (realpath, else standardised); in the folder the plug-in came in:
//      RPCError::denied(folder + " lies in " + that folder + ", where the
//      plugin came from: no program of it works there"); when it is an
//      existing folder that mayWorkIn allows, that folder, else the home
//      folder (or "/", above; a bad or otherwise refused cwd is no error);
//   4. a slot: when the plug-in has maxLaunchedPerPlugin programs running or
//      being started, RPCError::denied(limit + " programs are running for
//      this plugin already"); otherwise the slot and the next handle are
//      taken together, so starts at the same time never pass the limit.
//      Handles count from 1, are never given twice, and a start that fails
//      after this step uses its handle up. The MCP server description is
//      made now (sorvenixMCPForLaunch(handle, pluginId), else sorvenixMCP),
//      before the program runs, so that its end, however soon, comes after;
//   5. the program starts; when it cannot, the slot is free again,
//      launchEnded(handle) is called and its RPCError (-32603 "can't start
//      ...") is thrown;
//   6. it is registered under its handle (a program that was ended with its
//      plug-in meanwhile is stopped instead), the start is logged ("plugin "
//      + id + " started " + launch id + ": " + command and arguments joined
//      by spaces + " in " + folder), and the result names the handle, the
//      resolved command, the folder and the MCP server description.
// Nothing is logged for a refused start. While a program runs, every batch
// of its output lines goes to the plug-in as "process.output"; its standard
// error goes to the log only, as "[" + plug-in id + " › " + launch id + "] "
// + line; at its end its slot is freed, launchEnded(handle) is called and
// the plug-in gets "process.exited" with the status. These notifications go
// on the connection given to start, which the program holds until it ends;
// the table is held weakly.
//
// Errors are kit::RPCError values, with localised texts.
//
// Threads: every member may be called from any thread. One mutex guards the
// table and the settings; it is never held while a program starts, is
// written to or stopped, nor while a callback runs. start blocks while the
// program is spawned and, on its first use in the process, while the login
// environment is learnt.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plugin-host/LaunchedProgram.hpp"
#include "plugin-host/LoginEnvironment.hpp"
#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/RPCConnection.hpp"
#include "plugin-kit/protocol/ProcessMessages.hpp"

namespace sorvenix::host {

class PluginLaunches : public std::enable_shared_from_this<PluginLaunches> {
 public:
  using Environment = LoginEnvironment::Environment;
  using MCPForLaunch =
      std::function<std::optional<kit::MCPServerSpec>(std::int64_t handle, const std::string& pluginId)>;

  // The grace of a stop a plug-in asks for, and of a stop with its plug-in.
  static constexpr std::chrono::seconds stopGrace{2};
  static constexpr std::chrono::seconds endGrace{1};

  struct Options {
    // Most programs one plug-in may have at once.
    int maxLaunchedPerPlugin = 4;
    // The environment programs are found in and run with, asked for at each
    // start and listing.
    std::function<const Environment&()> environment = &LoginEnvironment::shared;
    // Whether a program of plug-in `pluginId` may run in `folder` (a real
    // path of an existing folder; see the working folder above). Absent:
    // in none but the home folder.
    std::function<bool(const std::string& pluginId, const std::string& folder)> mayWorkIn;
    // The folder plug-in `pluginId` came in (a real path), if known.
    // Absent: none is known.
    std::function<std::optional<std::string>(const std::string& pluginId)> cameFrom;
    // One-line host messages about plug-in `pluginId`'s programs (so that
    // the host can mask its secrets); called from program reader threads too.
    std::function<void(const std::string& pluginId, const std::string& line)> log = [](const std::string&,
                                                                                       const std::string&) {};
  };

  static std::shared_ptr<PluginLaunches> make(Options options);
  static std::shared_ptr<PluginLaunches> make() { return make(Options()); }

  // The MCP server offered to every launched program; absent at first.
  void setSorvenixMCP(std::optional<kit::MCPServerSpec> spec);
  // Makes the description for one program; a result of nothing falls back
  // to sorvenixMCP. Called on the starting thread, before the program runs.
  void setSorvenixMCPForLaunch(MCPForLaunch make);
  // Told each handle whose program ended (on the program's exit queue) or
  // could not start (on the starting thread), after its description was
  // made.
  void setLaunchEnded(std::function<void(std::int64_t handle)> ended);

  // Starts one declared program for the plug-in (see the top of this file).
  // Errors: throws kit::RPCError.
  kit::ProcessStartResult start(const kit::ProcessStartParams& params, const std::string& pluginId,
                                const PluginManifest& manifest, const std::shared_ptr<kit::RPCConnection>& connection);

  // Installs the handlers of "process.start" (answered on the global queue
  // of user-initiated quality: undecodable params get the decoding error, a
  // table that is gone RPCError::closed, else start's result or error),
  // "process.write" (the text to the program's input, exactly as sent) and
  // "process.stop" (stop with stopGrace) on a plug-in's connection. Writes
  // and stops for handles that are not the plug-in's running programs, and
  // undecodable params, are dropped. The handlers hold the table and the
  // connection weakly.
  // Requires: called before the connection starts reading.
  void serve(kit::RPCConnection& connection, const std::string& pluginId, const PluginManifest& manifest);

  // The running program of that handle among the plug-in's own; nothing for
  // another plug-in's handle, an ended program or one still starting.
  std::shared_ptr<LaunchedProgram> program(std::int64_t handle, const std::string& pluginId) const;

  // Everything the plug-in has running ends with it: its programs leave the
  // table and each is stopped with endGrace, in handle order. Their ends are
  // still reported on their connections.
  void end(const std::string& pluginId);

  // Each program the manifest declares with the path it would start from
  // now: nothing when it, or the program it requires, is not found.
  struct Launchable {
    PluginManifest::Launch launch;
    std::optional<std::string> path;
  };
  std::vector<Launchable> launchables(const PluginManifest& manifest) const;

 private:
  explicit PluginLaunches(Options options) : options_(std::move(options)) {}

  std::int64_t reserve(const std::string& pluginId);
  bool enter(const std::string& pluginId, std::int64_t handle, const std::shared_ptr<LaunchedProgram>& program);
  void ended(const std::string& pluginId, std::int64_t handle);
  std::optional<kit::MCPServerSpec> mcpFor(std::int64_t handle, const std::string& pluginId) const;

  const Options options_;

  mutable std::mutex mutex_;
  // Guarded by mutex_. A plug-in's programs by handle; a null program holds
  // the slot of a start under way.
  std::map<std::string, std::map<std::int64_t, std::shared_ptr<LaunchedProgram>>> launched_;
  std::int64_t nextHandle_ = 1;
  std::optional<kit::MCPServerSpec> sorvenixMCP_;
  MCPForLaunch sorvenixMCPForLaunch_;
  std::function<void(std::int64_t)> launchEnded_;
};

}  // namespace sorvenix::host
