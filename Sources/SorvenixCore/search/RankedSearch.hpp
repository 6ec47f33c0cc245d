// The search of the front ends: the text search, the result ordering and the
// listing that puts the matching applications and the learned choices first,
// all under the index lock. The REPL, the agent service and the benchmarks
// search through it, so that they order and list alike.
//
// Threads: withRankedSearch takes the index lock itself, shared
// (SearchHold.hpp), and holds it while the caller's body turns the ids into
// what it shows: searches on other threads run meanwhile, writers wait.
// rankedSearch runs under a lock the caller holds. Neither is ever
// cancelled.
#pragma once

#include <cstdint>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/ranking/RankingInputs.hpp"
#include "SorvenixCore/search/SearchHold.hpp"

namespace sorvenix::core {

struct RankedResult {
  // The matches in their final order before the chosen paths move up: the
  // ordered result (FileIndexOrdering.hpp) with the matching applications
  // in front (AppPromotion.hpp), its tiers and case flags beside the ids.
  SearchResult result;
  std::vector<std::int32_t> listed;  // the final order of the entry ids
  bool sorted = false;               // false when the ordering gave up; `result` is then in search order
  double searchSeconds = 0;          // how long the search took
  double sortSeconds = 0;            // how long the ordering took
};

// Searches the parsed query (FileIndex::searchParsed; the front end parses
// it once, for the query bounds, the search and the listing), orders the
// result (sortResults) and lists it with the inputs (listed), reading only.
// Requires: lock held by the calling thread, shared or alone; the search
// prepared (FileIndex::prepareSearch).
RankedResult rankedSearch(const FileIndex& index, const Query& query, const RankingInputs& inputs);
// The same after prepareSearch(). Requires: lock held alone by the calling
// thread.
RankedResult rankedSearch(FileIndex& index, const Query& query, const RankingInputs& inputs);

// Takes a SearchHold, runs rankedSearch, then calls use(const
// RankedResult&) before it lets the lock go, and returns what use returns.
// The ids stay valid inside use only, which must only read the index (the
// lock is shared). Requires: lock not held by the calling thread.
template <typename Use>
decltype(auto) withRankedSearch(FileIndex& index, const Query& query, const RankingInputs& inputs, Use&& use) {
  const SearchHold hold(index);
  const RankedResult ranked = rankedSearch(hold.index(), query, inputs);
  return use(ranked);
}

}  // namespace sorvenix::core
