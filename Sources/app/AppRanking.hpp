// AppRanking: the one ranking setup of every front end, index mode's REPL
// and sorvenixd's agent service alike, so that the same query over the same
// index lists the same paths in the same order (search/RankedSearch.hpp):
// Core's Ranking over the index with the application's settings suite (the
// learned choices and their switch, the installed applications' names and
// aliases, the recent-use boosts), prepared once, at the first query that
// finds the index complete, and the inputs of each ranked search from it.
// Until the index is complete (a first scan still under way) the inputs are
// empty: what the ranking installs in the index would be lost on a part of it.
//
// Ownership: the index must outlive the object.
// Threads: inputs() may be called from several threads at once (the agent
// service's searches); the first call that finds the index complete prepares
// the ranking under the object's mutex while the others wait. The caller
// must not hold the index lock. The running applications that the inputs
// read, by the listings of searches that may run at once, go through the
// ranking's own mutex (core::Ranking).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/ranking/RankingInputs.hpp"
#include "SorvenixCore/search/Ranking.hpp"

namespace sorvenix::app {

class AppRanking {
 public:
  // `settingsSuite`: the application's (AppHome::applicationId);
  // `isComplete`: whether the index holds its whole tree (none: always).
  AppRanking(core::FileIndex& index, std::string settingsSuite, std::function<bool()> isComplete = nullptr);
  AppRanking(const AppRanking&) = delete;
  AppRanking& operator=(const AppRanking&) = delete;

  // What a ranked search of `query` puts first (core::Ranking::inputs);
  // nothing while the index is not complete.
  core::RankingInputs inputs(std::string_view query);

 private:
  core::FileIndex& index_;
  const std::string settingsSuite_;
  const std::function<bool()> isComplete_;
  std::mutex mutex_;
  std::unique_ptr<core::Ranking> ranking_;  // guarded by mutex_; once made, never replaced
};

}  // namespace sorvenix::app
