// RankingInputs: what a ranked search (search/RankedSearch.hpp) puts first
// besides the applications that match the query, fetched anew for every
// query and before the index lock is taken: the running applications and
// the paths chosen before for the query.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

namespace sorvenix::core {

struct RankingInputs {
  std::unordered_set<std::string> running;  // paths of running applications, as FileIndex::path spells them
  std::vector<std::string> chosen;          // paths chosen before for the query, best first
};

}  // namespace sorvenix::core
