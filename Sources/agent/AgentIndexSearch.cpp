// The file-index half of agent.search: the application's own search, sort
// and listing, then the hidden folders, all under the index lock held
// shared, beside other searches; the policy is read before.
#include <shared_mutex>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/RankedSearch.hpp"
#include "agent/AgentService.hpp"
#include "agent/HiddenFolders.hpp"
#include "agent/IndexMatches.hpp"

namespace sorvenix::agent {

AgentService::IndexMatches AgentService::indexSearch(const std::string& query, const core::Query& parsed,
                                                     std::int64_t limit, std::int64_t offset) {
  const std::shared_ptr<core::FileIndex> index = index_();
  const Ranking first = ranking(query);
  IndexMatches matches;
  if (!index) return matches;
  // The settings and the folders' real paths are read before the lock: a
  // writer waiting for this search would hold every later search up for them.
  const HiddenFolders::Forms hiddenForms = HiddenFolders::formsOf(policy_().hiddenFolders);
  // Left out without the note, which tells the user's own setting.
  const HiddenFolders::Forms privateForms = HiddenFolders::formsOf(withPrivatePlaces({}));

  return core::withRankedSearch(*index, parsed, first, [&](const core::RankedResult& found) {
    const core::FileIndex& reading = *index;  // the lock is shared: nothing may write
    HiddenFolders hidden(hiddenForms, reading);
    HiddenFolders privatePlaces(privateForms, reading);
    for (const std::int32_t id : found.listed) {
      if (privatePlaces.contain(id)) continue;
      if (hidden.contain(id)) {
        matches.hiddenMatches = true;
        continue;
      }
      if (matches.total >= offset && static_cast<std::int64_t>(matches.page.size()) < limit) {
        matches.page.push_back({reading.path(id), reading.isDir(id)});
      }
      ++matches.total;
    }
    return matches;
  });
}

AgentStatus AgentService::status() {
  AgentStatus status;
  status.app = appName;
  if (const std::shared_ptr<core::FileIndex> index = index_()) {
    std::shared_lock guard(index->lock);
    status.entries = index->liveCount() - 1;
  }
  status.ready = isReady_();
  if (plugins_) {
    const auto modifiers = plugins_->modifiers();  // a std::set: ascending
    status.modifiers.assign(modifiers.begin(), modifiers.end());
  }
  return status;
}

}  // namespace sorvenix::agent
