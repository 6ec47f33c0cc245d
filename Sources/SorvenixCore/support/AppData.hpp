// The data directory of the desktop application and the items in it that the
// command-line program shares with it: the saved index, the plug-ins folder and
// the agent socket.
//
// The data directory of an application name N is the folder N in the user's
// data folder ($XDG_DATA_HOME, else ~/.local/share). Every member only
// computes a path: nothing is created or tested for existence; whoever writes
// into the directory creates it. Thread-safe (reads the environment).
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::core {

struct AppData {
  AppData() = delete;

  // The application name used when no other is given.
  static constexpr std::string_view defaultAppName = "Sorvenix";

  // The user's data folder with appName appended as one path component,
  // unchanged.
  static std::string directory(std::string_view appName = defaultAppName);

  // directory(appName) + "/index.bin".
  static std::string indexURL(std::string_view appName = defaultAppName);

  // directory(appName) + "/Plugins".
  static std::string pluginsDirectory(std::string_view appName = defaultAppName);

  // directory(appName) + "/agent.sock".
  static std::string agentSocket(std::string_view appName = defaultAppName);
};

}  // namespace sorvenix::core
