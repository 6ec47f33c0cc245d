// The D-Bus service file through which the session bus starts an
// application other than the default one, so that `sorvenix-cli mcp --app
// NAME` reaches that application, and not the default one: the default
// application's file is installed with the programs (cmake --install);
// another's is written by sorvenixd when it runs as that application, into
// the user's service folder (app::AppHome::serviceFile), and runs it as it
// runs then.
//
// Threads: plain functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "sorvenixd/DaemonOptions.hpp"

namespace sorvenix::daemon {

// The file's text: Name = the application id, Exec = `program` with --app
// and the index options as read (the canonical root, the absolute index
// file, the threads, --no-watch), each argument in single quotes. nullopt
// when an argument holds a line break, which the file cannot carry.
std::optional<std::string> serviceFileText(const DaemonOptions& options, const std::string& program);

// Writes serviceFileText into the application's service file, unless the
// application is the default one or the file holds that text already.
// Returns a line for the log when it wrote or could not write; nullopt when
// there was nothing to do.
std::optional<std::string> writeServiceFile(const DaemonOptions& options, const std::string& program);

}  // namespace sorvenix::daemon
