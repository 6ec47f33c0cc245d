// The REPL's commands that read the whole index: ":dump" (every live path to
// a file) and ":subtree" (how much lies below given folders).
//
// Threads: each takes the index lock for its whole walk of the index; call
// them without holding it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"

namespace sorvenix::cli {

// Writes the full path of every live entry but the root, in id order, one
// per line, to the file at `path` (created when missing, truncated when it
// exists, so no tail of an older, longer dump survives). Writes in blocks of
// about 4 MiB. Returns 0, or the errno value of the failed open or write, in
// which case the file may hold part of the dump.
int dumpPaths(core::FileIndex& index, const std::string& path);

// One line per blank-separated folder selector of `text`, in order: the
// number of live entries below the selected folders, a tab, the number of
// those folders, a tab, and the selector. "name:N" means every live
// folder whose stored name is exactly N; anything else is a folder path,
// looked up as the index looks up folders (no such folder: 0 folders).
std::vector<std::string> subtreeCounts(core::FileIndex& index, std::string_view text);

}  // namespace sorvenix::cli
