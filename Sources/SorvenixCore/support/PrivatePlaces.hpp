// PrivatePlaces: the folders of this system that no plug-in and no agent may
// look into through the host: the containers of every plug-in (of every
// application, `plugin run` and leftovers of removed ones included:
// $XDG_DATA_HOME/sorvenix/Containers), the folder of this system in the
// user's cache folder (where `plugin run` keeps its plug-ins and their state),
// and the data folder of every application of this system, whatever its name
// (`sorvenixd --app NAME`), whether it runs or was left behind.
//
// An application's data folder is told by what only this system writes
// there (AppData.hpp): a folder directly in $XDG_DATA_HOME holding index.bin,
// agent.sock, sorvenixd.lock, Plugins/state.json or Plugins/.incoming. The
// places are asked anew at every call, so an application made meanwhile
// counts at once.
//
// Threads: plain functions; any thread. They read the environment and look
// at the file system (no file is written).
#pragma once

#include <string>
#include <vector>

namespace sorvenix::core {

struct PrivatePlaces {
  PrivatePlaces() = delete;

  // `dataHome`/sorvenix/Containers: the folder of every plug-in's container.
  static std::string containersFolder(const std::string& dataHome);

  // Whether `folder` is the data folder of an application of this system.
  static bool isApplicationData(const std::string& folder);

  // Every private place there is now, each in the form written (from the
  // environment) and resolved, without duplicates; folders that do not exist
  // are left out, but for the containers folder.
  static std::vector<std::string> folders();

  // Whether `path` (absolute; a real path, or one whose folders are) is one
  // of the places or lies below one. Only a path in the data or the cache
  // folder asks the file system.
  static bool hold(const std::string& path);
};

}  // namespace sorvenix::core
