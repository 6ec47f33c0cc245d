// The folder each installed plug-in came in: the folder that held the
// bundle, archive or project it was installed (or run) from, with links
// resolved. Its author may have shipped more there than the plug-in (an
// unpacked download with a git repository whose core.fsmonitor runs a
// command), so no program launched for the plug-in works in it or below it
// (PluginLaunches).
//
// Recorded at install beside the plug-ins folder, in the application's data
// folder: <parent of the plug-ins folder>/Origins/<id>, the folder's path
// and a line feed; removed at uninstall.
//
// Threads: plain functions; any thread. Records of one id are written by
// its install alone (PluginInstaller's rule).
#pragma once

#include <optional>
#include <string>

namespace sorvenix::host {

struct PluginOrigins {
  PluginOrigins() = delete;

  // The folder `source` (a bundle, archive or project, as named to install
  // or run) came in: the real path of the folder holding it.
  static std::string of(const std::string& source);

  // Records `origin` as where plug-in `id` of the host with `pluginsFolder`
  // came in. Returns false when nothing was written (the caller logs it).
  static bool record(const std::string& pluginsFolder, const std::string& id, const std::string& origin);

  // The recorded folder; nothing when none was recorded or the record is
  // not an absolute path.
  static std::optional<std::string> recorded(const std::string& pluginsFolder, const std::string& id);

  // Removes the record; never fails.
  static void forget(const std::string& pluginsFolder, const std::string& id);
};

}  // namespace sorvenix::host
