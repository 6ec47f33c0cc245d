/*
 * Runs a query through the index's search and again through a plain scan, and compares which
 * entries match. The scan folds each live name and tests every term against it as a substring.
 * Order is not checked here: both id lists are compared in ascending order. The lock spans both
 * passes, so an index change cannot pass for a mismatch.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "sorvenix-cli/Checks.hpp"
#include "app/Log.hpp"
#include "sorvenix-cli/ReferenceOrder.hpp"

namespace sorvenix::cli {
namespace {

bool never() { return false; }

// Each blank-separated piece folded, empty ones dropped: plain terms, no
// query syntax.
std::vector<std::string> referenceTerms(std::string_view text) {
  // For "ab  cd" the pieces are "ab", an empty one between the two blanks (start and end both 3),
  // which is skipped, and "cd".
  std::vector<std::string> terms;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      std::string folded = core::FileIndex::fold(text.substr(start, end - start));
      if (!folded.empty()) terms.push_back(std::move(folded));
    }
    start = end + 1;
  }
  return terms;
}

}  // namespace

std::string checkSearch(core::FileIndex& index, std::string_view text) {
  const std::vector<std::string> terms = referenceTerms(text);
  std::unique_lock<core::IndexLock> held(index.lock);
  double best = 0;
  core::SearchResult result;
  for (int run = 0; run < 5; ++run) {
    const double start = app::uptimeSeconds();
    result = index.search(text, never);
    const double elapsed = app::uptimeSeconds() - start;
    // The first run must set best, because its initial 0 is below any measured time.
    if (run == 0 || elapsed < best) best = elapsed;
  }
  std::vector<std::int32_t> reference;
  for (std::int32_t id = 1; id < index.count(); ++id) {
    if (index.flags[id] & core::FileIndex::deletedFlag) continue;
    const std::string name = referenceFold(index, id);
    // With no terms, as for blank text, all_of is true and every live entry belongs to the
    // reference.
    if (std::all_of(terms.begin(), terms.end(), [&](const std::string& term) { return contains(name, term); })) {
      reference.push_back(id);
    }
  }
  held.unlock();

  // The reference was collected by rising id, so a sorted copy is enough to compare the sets;
  // repeated ids in the result would still show as a mismatch.
  std::vector<std::int32_t> found = result.ids;
  std::sort(found.begin(), found.end());
  return std::to_string(result.ids.size()) + " results in " + app::formatDuration(best) + " (best of 5): " +
         (found == reference ? std::string("MATCH") : "MISMATCH (reference " + std::to_string(reference.size()) + ")");
}

}  // namespace sorvenix::cli
