// The search of the front ends: the text search, the result ordering and the
// listing that puts the matching applications and the learned choices first,
// all under the index lock. The REPL, the agent service and the benchmarks
// search through it, so that they order and list alike.
//
// Threads: withRankedSearch takes the index lock itself and holds it while
// the caller's body turns the ids into what it shows; rankedSearch runs
// under a lock the caller holds. Neither is ever cancelled.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/query/SearchResult.hpp"
#include "SorvenixCore/ranking/RankingInputs.hpp"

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

// Searches the query text (FileIndex::searchParsed, the text parsed once for
// the search and the listing), orders the result (sortResults) and lists it
// with the inputs (listed).
// Requires: lock held by the calling thread.
RankedResult rankedSearch(FileIndex& index, std::string_view query, const RankingInputs& inputs);

// Takes the index lock, runs rankedSearch, then calls use(const
// RankedResult&) before it lets the lock go, and returns what use returns.
// The ids stay valid inside use only. Requires: lock not held by the
// calling thread.
template <typename Use>
decltype(auto) withRankedSearch(FileIndex& index, std::string_view query, const RankingInputs& inputs, Use&& use) {
  std::lock_guard<IndexLock> held(index.lock);
  const RankedResult ranked = rankedSearch(index, query, inputs);
  return use(ranked);
}

}  // namespace sorvenix::core
