// Ranking: what the search's ranking needs beyond the names, prepared once
// per run at the first query.
//
// Building it points the learned query choices at the application's
// settings suite, installs the names under which each installed application
// may be found, and replaces the index's recent-use boosts. It then keeps the
// two maps with which a front end turns the running applications into index
// paths at every query (inputs).
//
// Threads: inputs() may be called from several threads at once, and the
// running applications it leaves to read may be read by several searches
// at once (the agent service's): the cache they keep is guarded by the
// object's own mutex. The constructor takes the index lock alone twice
// itself (to list the applications, and to install the results) and reads
// application files and the recent-use record without it.
// Requires: the caller does not hold the index lock while constructing.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/apps/AppNames.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/ranking/RankingInputs.hpp"

namespace sorvenix::core {

class Ranking {
 public:
  // Prepares the ranking of `index`, which must outlive the object, with
  // the learned choices and the "rankRecentlyUsed" switch of the settings
  // suite `settingsSuite` (the application's, which names it). Never fails
  // and prints nothing: an unopenable suite leaves QueryChoices on its
  // standard defaults; unreadable applications contribute what AppNames reads.
  Ranking(FileIndex& index, std::string_view settingsSuite);
  Ranking(const Ranking&) = delete;
  Ranking& operator=(const Ranking&) = delete;

  // What a ranked search of `query` puts first: the running applications as
  // the index spells their paths (AppNames::running, which extends
  // bundleOfRunning; read when the listing asks, on the searching thread
  // under the index lock, so the inputs must not outlive this object) and
  // the paths chosen before for the query (QueryChoices::paths, read now).
  // Takes no lock.
  RankingInputs inputs(std::string_view query);

  FileIndex& index;
  // Each installed application's resolved path → its path in the index; a
  // later application with the same resolved path replaces an earlier one.
  // Fixed once constructed.
  std::unordered_map<std::string, std::string> appPathByBundle;

 private:
  std::mutex runningMutex_;
  // Running applications' desktop files → their resolved paths, kept across
  // queries by AppNames::running. Guarded by runningMutex_.
  AppNames::ResolvedCache bundleOfRunning_;

  // Path → score for the boost table: the recent-use scores when learned
  // ranking is on, else none.
  static std::unordered_map<std::string, double> recentScores();
  // Under the index lock: the application aliases, then the boosts of the
  // scored paths found in the index (others are dropped).
  void install(std::unordered_map<std::string, std::vector<std::string>> aliases,
               const std::unordered_map<std::string, double>& scores);
};

}  // namespace sorvenix::core
