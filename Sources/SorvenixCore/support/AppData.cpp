/*
 * Builds the application's paths as strings, each starting from directory().
 */
#include "SorvenixCore/support/AppData.hpp"

#include "Platform/Paths/Paths.hpp"

namespace sorvenix::core {

std::string AppData::directory(std::string_view appName) {
  std::string path = platform::paths::dataHome();
  // Adds the slash only when it is missing: /data and /data/ both lead to /data/Name.
  if (path.empty() || path.back() != '/') path += '/';
  path += appName;
  return path;
}

std::string AppData::indexURL(std::string_view appName) { return directory(appName) + "/index.bin"; }

std::string AppData::pluginsDirectory(std::string_view appName) { return directory(appName) + "/Plugins"; }

std::string AppData::agentSocket(std::string_view appName) { return directory(appName) + "/agent.sock"; }

}  // namespace sorvenix::core
