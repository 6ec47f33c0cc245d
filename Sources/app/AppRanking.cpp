/*
 * Makes one core::Ranking at the first query that finds the index complete, then asks it for each
 * query's inputs.
 */
#include "app/AppRanking.hpp"

namespace sorvenix::app {

AppRanking::AppRanking(core::FileIndex& index, std::string settingsSuite, std::function<bool()> isComplete)
    : index_(index), settingsSuite_(std::move(settingsSuite)), isComplete_(std::move(isComplete)) {}

core::RankingInputs AppRanking::inputs(std::string_view query) {
  core::Ranking* ranking = nullptr;
  {
    std::lock_guard guard(mutex_);
    if (!ranking_ && (!isComplete_ || isComplete_())) {
      ranking_ = std::make_unique<core::Ranking>(index_, settingsSuite_);
    }
    // The pointer stays good after the mutex is released, because ranking_ is not replaced once
    // made.
    ranking = ranking_.get();
  }
  return ranking ? ranking->inputs(query) : core::RankingInputs{};
}

}  // namespace sorvenix::app
