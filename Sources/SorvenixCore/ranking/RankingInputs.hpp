// RankingInputs: what a ranked search (search/RankedSearch.hpp) puts first
// besides the applications that match the query, fetched anew for every
// query: the running applications, read only when the listing asks for them
// (then under the index lock), and the paths chosen before for the query,
// fetched before the lock is taken.
#pragma once

#include <string>
#include <vector>

#include "SorvenixCore/ranking/RunningApps.hpp"

namespace sorvenix::core {

struct RankingInputs {
  RunningApps running;
  std::vector<std::string> chosen;  // paths chosen before for the query, best first
};

}  // namespace sorvenix::core
