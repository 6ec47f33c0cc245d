// Matching a list of paths against a query of the file-name query language,
// as a file search would match them: the paths become entries of a
// throw-away index (the folders on their way as folders, the last name a
// folder when lstat says so), so that every term (extensions, kinds, globs,
// path terms, negations) means what it means in a file search. The filter
// words after a plug-in's keyword use it on the plug-in's file results, and
// the agent's recent files on theirs.
//
// A path is taken less one trailing "/"; one that does not begin with "/"
// is read as if it did ("a/b" is "/a/b"); one without "/" (or nothing but
// "/"), or holding a NUL, gets no entry and matches no query.
//
// Threads: a pure function; any thread.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

// For each path, in order, whether `query` matches it; an empty query
// matches every path.
std::vector<bool> matchPaths(std::span<const std::string> paths, const Query& query);

}  // namespace sorvenix::core
