// The index's answer to an agent search before it becomes records: the
// visible matches counted, and the one page of them asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "agent/AgentService.hpp"

namespace sorvenix::agent {

struct AgentService::IndexMatches {
  struct Entry {
    std::string path;
    bool isFolder = false;
  };
  std::int64_t total = 0;      // matches agents may see
  bool hiddenMatches = false;  // a match was left out for lying in a hidden folder
  std::vector<Entry> page;
};

}  // namespace sorvenix::agent
