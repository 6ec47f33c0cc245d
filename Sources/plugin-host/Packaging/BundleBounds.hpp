// The bound on what a bundle folder installs: the bound of an archive
// (ArchiveLimits), so that a plug-in given as a folder fills no more of the
// disk than one given as an archive. A file counts with its size as the
// file system reports it (st_size), so a sparse file counts with all it
// would take once copied, not the little it takes where it lies.
//
// Threads: stateless; reads the file system.
#pragma once

#include <string>

#include "plugin-host/Packaging/PluginArchive.hpp"

namespace sorvenix::host {

// Walks `bundle` (links in it not followed; a link counts as its own entry)
// and throws PluginError::invalid, localised, with "the plugin folder holds
// more than <n> files" or "the plugin folder holds more than <n> bytes"
// once the walk passes a bound, before anything is copied. A folder that
// cannot be listed throws std::filesystem::filesystem_error: what it holds
// cannot be shown to fit. A path that is no folder passes (its manifest
// cannot be loaded).
void checkBundleBounds(const std::string& bundle, const ArchiveLimits& limits = {});

}  // namespace sorvenix::host
