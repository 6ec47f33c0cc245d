// Where a program finds the built-in plug-ins shipped with it: their bundles
// (plugin.json each) in a folder of bundles, their signed executables in the
// program's own folder.
//
//   build tree:   build/bin/<program>   build/builtin-plugins/<Name>.sorvenixplugin
//   installed:    <prefix>/bin/<program>   <prefix>/lib/sorvenix/builtin-plugins/<Name>.sorvenixplugin
//
// Threads: plain functions over the file system; any thread.
#pragma once

#include <optional>
#include <string>

#include "plugin-host/PluginHost.hpp"

namespace sorvenix::host {

// The built-in folders for programs in `programFolder`: bundles in
// "<programFolder>/../builtin-plugins" or, when that is no folder,
// "<programFolder>/../lib/sorvenix/builtin-plugins", executables in
// `programFolder`; nullopt when neither folder of bundles exists.
std::optional<PluginHost::BuiltInFolders> builtInFoldersBeside(const std::string& programFolder);

// The same for the running program's folder.
std::optional<PluginHost::BuiltInFolders> builtInFoldersOfThisProgram();

// Whether `bundle` lies directly in the folder of bundles of `folders`
// (compared after resolving links).
bool isBuiltInBundle(const std::string& bundle, const PluginHost::BuiltInFolders& folders);

}  // namespace sorvenix::host
