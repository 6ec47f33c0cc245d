// Application promotion and the listing: the last steps of a search, after
// the result ordering (FileIndexOrdering.hpp). The installed applications
// that match a plain query move to the front of the sorted result, and the
// paths chosen before for the query move before them.
//
// Threads: every function runs with the index lock held by the caller. On a
// const index they only read, under the lock held shared or alone, the
// application caches as FileIndex::prepareSearch left them; on a non-const
// one they call prepareSearch first and need the lock held alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/ranking/RunningApps.hpp"

namespace sorvenix::core {

// Moves the installed applications that match the plain query (the text
// the search was given, parsed) to the front of the sorted result (promoteApps; result is rewritten), then
// returns its ids with the `chosen` paths (those chosen before for this
// query, best first) moved to the very front, the first of them first.
// `running` gives the paths (as path() spells them) of the running
// applications. Chosen paths that are not in the index or not in the result
// are ignored; with nothing to promote and nothing chosen the result's ids
// come back unchanged. Requires: lock held, shared or alone; the search
// prepared.
std::vector<std::int32_t> listed(const FileIndex& index, SearchResult& result, const Query& query,
                                 const RunningApps& running, std::span<const std::string> chosen);
// The same after prepareSearch(). Requires: lock held alone.
std::vector<std::int32_t> listed(FileIndex& index, SearchResult& result, const Query& query,
                                 const RunningApps& running, std::span<const std::string> chosen);

// Moves the installed applications whose keys match the query to the front
// of result, ordered by match, running first, higher boost, earlier in the
// result, shorter file name, then path; a matching application the search
// did not find is inserted, with tier infix and case flag false. Only a
// plain query (one literal per clause, not negated, kind all or apps, no
// case, path, extension or wildcard) is considered; a term ending in the
// application suffix loses it. Near misses count only when nothing
// matched, the query is one term and the result has no exact or prefix
// tier. `running` is asked only when two or more applications are moved,
// the only case in which it can change their order. Returns how many
// applications were moved (0: result unchanged).
// Requires: lock held, shared or alone; the search prepared; result has a
// tier for every id or none, and a case flag for every id or none.
std::size_t promoteApps(const FileIndex& index, SearchResult& result, const Query& query, const RunningApps& running);
// The same after prepareSearch(). Requires: lock held alone.
std::size_t promoteApps(FileIndex& index, SearchResult& result, const Query& query, const RunningApps& running);

// Moves the entry of path (looked up with lookupPaths) to index 0 of the
// ids `toFrontOf`: its first occurrence when they hold it, else it is
// inserted there only when `always`. Returns whether the ids changed; false
// for a path that is not an entry. Requires: lock held, shared or alone.
bool bring(const FileIndex& index, const std::string& path, std::vector<std::int32_t>& toFrontOf, bool always);

}  // namespace sorvenix::core
