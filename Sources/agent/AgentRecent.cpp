// agent.recent: the recently used files that agents may see, newest first.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "Platform/RecentFiles/RecentFiles.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "SorvenixCore/query/QueryBounds.hpp"
#include "SorvenixCore/search/PathFilter.hpp"
#include "agent/AgentService.hpp"
#include "agent/HiddenFolders.hpp"

namespace sorvenix::agent {

namespace {

double secondsSince1970(std::chrono::system_clock::time_point date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

}  // namespace

std::vector<AgentService::RecentFile> AgentService::recentlyUsed(std::int64_t days) {
  // A rolling window rather than calendar days: 7 days reach back 604,800 seconds from this
  // moment, and an entry exactly that old still counts.
  const double since = secondsSince1970(std::chrono::system_clock::now()) - static_cast<double>(days) * 86'400;
  std::vector<RecentFile> files;
  for (const auto& entry : platform::recent::readRecentFiles(platform::recent::recentlyUsedFile())) {
    const double lastUsed = secondsSince1970(entry.lastUsed);
    if (lastUsed >= since) files.push_back({entry.path, lastUsed});
  }
  // recent() stops once it has enough items, so this order decides which files make it into the
  // answer.
  std::stable_sort(files.begin(), files.end(),
                   [](const RecentFile& a, const RecentFile& b) { return a.lastUsed > b.lastUsed; });
  return files;
}

AgentSearchResult AgentService::recent(const AgentRecentParams& params, const std::optional<std::string>& client) {
  const std::int64_t days = params.lookBackDays();
  const std::int64_t limit = params.fileLimit();
  // filesOff is true only when there is a client, which is what makes dereferencing it valid here.
  if (filesOff(client)) return AgentSearchResult{0, 0, {}, noFiles(*client)};

  // Hidden files go before the query and the limit are applied, so they neither use up places nor
  // show in the total.
  const HiddenPaths hidden(withPrivatePlaces(policy_().hiddenFolders));
  std::vector<RecentFile> files = recentFiles(days);
  std::erase_if(files, [&](const RecentFile& file) { return hidden.hides(file.path); });

  // An absent or blank query becomes an empty view, which skips the matching below and keeps every
  // remaining file. The view may point into params, which outlives its use here.
  const std::string_view query = params.query ? platform::text::trimmingBlanks(*params.query) : std::string_view();
  const core::QueryBounds::Checked checked = core::QueryBounds::check(query);
  if (!checked.query) throw kit::RPCError::invalidParams(checked.refusal);
  if (!query.empty()) {
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const RecentFile& file : files) paths.push_back(file.path);
    const std::vector<bool> matches = core::matchPaths(paths, *checked.query);
    std::vector<RecentFile> kept;
    // matches has one flag per path in the order of files, so both share the index. Entries are
    // moved out of files, which is replaced as a whole right after.
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (matches[i]) kept.push_back(std::move(files[i]));
    }
    files = std::move(kept);
  }

  AgentSearchResult result;
  for (const RecentFile& entry : files) {
    // The limit counts items added, not entries looked at: with a limit of 2 and a record of one
    // deleted file followed by two existing ones, both existing files are returned.
    if (static_cast<std::int64_t>(result.items.size()) >= limit) break;
    if (entry.path.ends_with(".app")) continue;
    struct stat info {};
    // Drops files that no longer exist. lstat does not follow links, so a link to a folder is
    // listed as a file, and a link whose target is gone is still listed.
    if (::lstat(entry.path.c_str(), &info) != 0) continue;
    AgentFile item = file(entry.path, S_ISDIR(info.st_mode));
    item.lastUsed = entry.lastUsed;
    result.items.push_back(std::move(item));
  }
  result.total = static_cast<std::int64_t>(result.items.size());
  log_("agent recent files (" + std::to_string(days) + " days): " + std::to_string(result.total));
  return result;
}

}  // namespace sorvenix::agent
