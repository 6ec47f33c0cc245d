// Matching a list of paths against a query of the file-name query language,
// as the index would match them: the paths become a small index of their
// own (folders on the way included; a path's own entry is a folder when
// lstat says so) and the query runs on it.
//
// Threads: a pure function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core {

// For each path, in order, whether the query matches it. Paths must be
// absolute; others never match.
std::vector<bool> matchPaths(const std::vector<std::string>& paths, std::string_view query);

}  // namespace sorvenix::core
