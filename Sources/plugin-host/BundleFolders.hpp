// Whether a folder lies in a plug-in's bundle or project, which the
// plug-in's author wrote: the programs launched for plug-ins never work
// there, since many read their settings, and commands, from their working
// folder and the folders above it (git's .git/config with core.fsmonitor,
// a Makefile's $(shell ...)).
//
// Threads: pure apart from the look at the file system.
#pragma once

#include <string>

namespace sorvenix::host {

// True when `folder` (a real path) or a folder above it is a plug-in's
// bundle or project: one named "*.sorvenixplugin", one that holds a
// plugin.json (every bundle and every project), or one that holds an
// Info.plist beside an executable file. Every folder a plug-in is installed
// or run from is such a folder; an archive is installed from its copy in
// the plug-ins folder.
bool liesInPluginBundle(const std::string& folder);

}  // namespace sorvenix::host
