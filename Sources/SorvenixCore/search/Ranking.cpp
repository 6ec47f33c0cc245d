/*
 * Construction goes in three stages: the application paths are copied out under the index lock,
 * names and scores are gathered without it, and install takes it again to hand them over. The
 * settings suite is set first because the score lookup asks QueryChoices whether it is enabled.
 * Later queries build their inputs from the maps kept here.
 */
#include "SorvenixCore/search/Ranking.hpp"

#include <mutex>
#include <vector>

#include "Platform/Defaults/Defaults.hpp"
#include "SorvenixCore/ranking/QueryChoices.hpp"
#include "SorvenixCore/ranking/RecentUse.hpp"

namespace sorvenix::core {

Ranking::Ranking(FileIndex& index, std::string_view settingsSuite) : index(index) {
  if (std::optional<platform::Defaults> suite = platform::Defaults::suite(settingsSuite)) {
    QueryChoices::setDefaults(std::move(*suite));
  }

  std::vector<std::string> apps;
  {
    std::lock_guard<IndexLock> held(index.lock);
    apps = index.installedAppPaths();
  }
  std::unordered_map<std::string, std::vector<std::string>> aliases;
  for (const std::string& app : apps) {
    AppNames::Read read = AppNames::read(app);
    aliases[app] = std::move(read.names);
    appPathByBundle[std::move(read.resolved)] = app;
  }

  const std::unordered_map<std::string, double> scores = recentScores();
  install(std::move(aliases), scores);
}

RankingInputs Ranking::inputs(std::string_view query) {
  RunningApps running([this] {
    // Held until AppNames::running has returned, since that call extends the shared
    // bundleOfRunning_.
    std::lock_guard guard(runningMutex_);
    return AppNames::running(appPathByBundle, bundleOfRunning_);
  });
  return RankingInputs{std::move(running), QueryChoices::paths(query)};
}

std::unordered_map<std::string, double> Ranking::recentScores() {
  if (!QueryChoices::isEnabled()) return {};
  return RecentUse::scores();
}

void Ranking::install(std::unordered_map<std::string, std::vector<std::string>> aliases,
                      const std::unordered_map<std::string, double>& scores) {
  std::vector<std::string> paths;
  paths.reserve(scores.size());
  for (const auto& entry : scores) paths.push_back(entry.first);

  std::lock_guard<IndexLock> held(index.lock);
  index.setAppAliases(std::move(aliases));
  std::unordered_map<std::int32_t, double> boost;
  // Looking up the ids and setting their boosts in one lock hold keeps index changes from coming
  // between; at() relies on the paths asked for being keys of scores.
  for (const auto& [path, id] : index.lookupPaths(paths)) boost[id] = scores.at(path);
  index.setBoost(boost);
}

}  // namespace sorvenix::core
