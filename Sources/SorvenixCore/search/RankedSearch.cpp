/*
 * Runs one parsed query through search, ordering and listing under a lock the caller already
 * holds, timing the first two steps separately.
 */
#include "SorvenixCore/search/RankedSearch.hpp"

#include <chrono>
#include <utility>

#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "SorvenixCore/search/AppPromotion.hpp"

namespace sorvenix::core {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

RankedResult rankedSearch(FileIndex& index, const Query& query, const RankingInputs& inputs) {
  index.prepareSearch();
  // as_const picks the const overload below; without it this call would resolve to itself and
  // recurse without end.
  return rankedSearch(std::as_const(index), query, inputs);
}

RankedResult rankedSearch(const FileIndex& index, const Query& query, const RankingInputs& inputs) {
  index.lock.assertReadable();
  RankedResult ranked;
  const auto searchStart = std::chrono::steady_clock::now();
  ranked.result = index.searchParsed(query);
  ranked.searchSeconds = secondsSince(searchStart);
  const auto sortStart = std::chrono::steady_clock::now();
  ranked.sorted = sortResults(index, ranked.result);
  ranked.sortSeconds = secondsSince(sortStart);
  // Runs after both clocks have been read, so the time listing takes is in neither figure.
  ranked.listed = listed(index, ranked.result, query, inputs.running, inputs.chosen);
  return ranked;
}

}  // namespace sorvenix::core
