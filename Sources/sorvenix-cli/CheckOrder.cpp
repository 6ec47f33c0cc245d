/*
 * Compares the index's own orderings with orders computed the slow way. checkAll() sets the
 * listing of all entries against a plain name sort, while checkSort() sorts one search result and
 * sets it against referenceOrder(), which works out every sort key afresh for each entry. Both
 * keep the index lock until the reference is complete, so the two sides see the same entries, and
 * both require equal ids in equal positions, not just the same set.
 */
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "SorvenixCore/index/FileIndexOrdering.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "sorvenix-cli/Checks.hpp"
#include "app/Log.hpp"
#include "sorvenix-cli/ReferenceOrder.hpp"

namespace sorvenix::cli {
namespace {

bool never() { return false; }

bool isLive(const core::FileIndex& index, std::int32_t id) {
  return (index.flags[id] & core::FileIndex::deletedFlag) == 0;
}

// The result is in ascending id order and leaves out entry 0, as the loop starts at 1.
std::vector<std::int32_t> liveEntries(const core::FileIndex& index) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if (isLive(index, id)) ids.push_back(id);
  }
  return ids;
}

}  // namespace

// Builds one Row of sort keys per id and leaves the comparing to sortRows(). Without a query there
// are no case terms and no primary literal, so neither can tell the rows apart. The caller must
// hold the index lock, since names, flags and boosts are read throughout.
std::vector<std::int32_t> referenceOrder(std::span<const std::int32_t> ids, std::optional<std::string_view> query,
                                         core::FileIndex& index) {
  std::vector<std::string> caseTerms;
  std::optional<std::string> primary;
  std::unordered_map<std::uint32_t, core::MatchTier> spelled;
  if (query) {
    const core::Query parsed(*query);
    caseTerms = parsed.caseTerms();
    if (const std::optional<core::Query::Literal> literal = parsed.primary()) {
      primary = literal->folded;
      // Fetched once per query and passed to tier() for every row, which looks up by name id.
      spelled = index.spelledTiers(*primary);
    }
  }
  std::vector<Row> rows;
  rows.reserve(ids.size());
  for (const std::int32_t id : ids) {
    Row row;
    row.id = id;
    row.name = referenceFold(index, id);
    row.tokens = tokens(key(row.name));
    row.tier = tier(row.name, index.nameId[id], primary, spelled);
    row.caseMiss = caseMiss(index.nameBytes(id), caseTerms);
    if (const auto boost = index.boost.find(id); boost != index.boost.end()) row.score = boost->second;
    row.file = index.isDir(id) ? 0 : 1;
    // Needs the score set above: an entry that has one does not count as far, even when the index
    // calls it out of the way.
    row.far = index.isOutOfTheWay(id) && !row.score;
    rows.push_back(std::move(row));
  }
  sortRows(rows);
  std::vector<std::int32_t> sorted;
  sorted.reserve(rows.size());
  for (const Row& row : rows) sorted.push_back(row.id);
  return sorted;
}

std::string checkAll(core::FileIndex& index) {
  std::unique_lock<core::IndexLock> held(index.lock);
  double best = 0;
  std::optional<std::vector<std::int32_t>> fast;
  for (int run = 0; run < 5; ++run) {
    const double start = app::uptimeSeconds();
    fast = allEntriesSorted(index);
    const double elapsed = app::uptimeSeconds() - start;
    // best starts at 0, which no run could beat, so the first run has to set it unconditionally.
    if (run == 0 || elapsed < best) best = elapsed;
  }
  std::vector<std::int32_t> reference = liveEntries(index);
  sortByName(index, reference);
  const std::int64_t unranked = index.unrankedCount();
  held.unlock();
  // When the last run gave no list, the line shows -1 results and the comparison counts as a
  // mismatch.
  return std::to_string(fast ? static_cast<std::int64_t>(fast->size()) : -1) + " results, all entries in " +
         app::formatDuration(best) + " (best of 5), " + std::to_string(unranked) +
         " unranked entries: " + (fast && *fast == reference ? "MATCH" : "MISMATCH");
}

std::string checkSort(core::FileIndex& index, std::string_view text) {
  std::unique_lock<core::IndexLock> held(index.lock);
  const bool everything = text == "*";
  core::SearchResult result = everything ? core::SearchResult(liveEntries(index)) : index.search(text, never);
  // Copied before sortResults() reorders result in place, so that the reference starts from the
  // order the search gave and not from the answer under test.
  const std::vector<std::int32_t> unsorted = result.ids;
  const double start = app::uptimeSeconds();
  sortResults(index, result, never);
  const double elapsed = app::uptimeSeconds() - start;
  // Computed after the clock has stopped. For "*" the query is nullopt rather than the text, which
  // would otherwise be parsed as a query.
  const std::vector<std::int32_t> reference =
      referenceOrder(unsorted, everything ? std::nullopt : std::optional<std::string_view>(text), index);
  const std::int64_t unranked = index.unrankedCount();
  held.unlock();
  return std::to_string(result.ids.size()) + " results, sorted in " + app::formatDuration(elapsed) + ", " +
         std::to_string(unranked) + " unranked entries: " + (result.ids == reference ? "MATCH" : "MISMATCH");
}

}  // namespace sorvenix::cli
