// Result ordering: the order in which a search's matches are shown.
//
// Within a group, matches go by tier, then exact case, then recent-use
// boost, then folders before files, then name (the global name order,
// names interned after it merged in by comparing names; equal names by
// entry id). Boosted folders and files of one tier and case go together by
// descending score. Each id falls into one bucket that fixes everything but
// the name; buckets are output in ascending number.
//
// Threads: every function runs with the index lock held by the caller: the
// functions of a const index only read, under the lock held shared or
// alone; those of a non-const one may write caches (the places) and need it
// held alone. The large sorts use the compute pool meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/SearchResult.hpp"

namespace sorvenix::core {

// Orders the result in place: entries outside out-of-the-way places first
// (an entry with a recent-use score counts as near), each group by
// sortTiered. Prepares the places first. Returns false, leaving the result
// exactly as it was, when isCancelled() answered true (it is asked at most
// twice per group, on this thread; empty = never) or when a group has
// more than 100,000 ids with unranked names. Requires: lock held, shared or
// alone; the places prepared (FileIndex::preparePlaces or prepareSearch)
// since the last compaction; ids distinct entry ids; tiers 0 to 3.
bool sortResults(const FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled = {});
// The same after preparePlaces(). Requires: lock held alone.
bool sortResults(FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled = {});

// The bucketed sort of one group, without the out-of-the-way split: ranked
// ids by rank (over 50,000 ids with a parallel counting sort), unranked
// ones merged in by name. Same failures and requirements as sortResults.
bool sortTiered(const FileIndex& index, SearchResult& result, const std::function<bool()>& isCancelled = {});

// Orders entry ids as a result without tiers or case flags, boosts
// included, without the out-of-the-way split. False, ids unchanged, when
// more than 100,000 of them have unranked names. Requires: lock held,
// shared or alone.
bool sortByName(const FileIndex& index, std::vector<std::int32_t>& ids);

// Every live entry but the root, folders by name, then files by name (the
// boost table is set aside meanwhile and put back). Nothing when more than
// 100,000 of them have unranked names. Requires: lock held alone.
std::optional<std::vector<std::int32_t>> allEntriesSorted(FileIndex& index);

}  // namespace sorvenix::core
