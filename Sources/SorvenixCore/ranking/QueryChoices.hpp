// Learned query choices: which paths the user chose for which query text, so
// that a later search for the same text puts them first; and the switch that
// turns this learned ranking and the recent-use boost on or off.
//
// Everything lives in a user-defaults suite (Platform/Defaults):
//   "rankRecentlyUsed"  a Bool; no value means on.
//   "queryChoices"      {query key: {"paths": {path: score}, "used": seconds
//                        since 2001-01-01 00:00:00 UTC of the last choice}}
// The query key is the query trimmed of blanks (tab and space separators;
// line breaks stay) and lowercased. Each choice multiplies the query's scores
// by 0.7 and adds 1 to the chosen path's; a query keeps its 4 best paths and
// the table its 500 most recently used queries.
//
// Nothing is cached: every call reads the suite afresh, and `record` rewrites
// the table under the suite's lock, so concurrent recorders (in this process
// or another) do not lose each other's choices. Unreadable stored data counts
// as absent; nothing throws. All members are static and thread-safe.
#pragma once

#include "Platform/Defaults/Defaults.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::core {

class QueryChoices {
 public:
  using Date = std::chrono::system_clock::time_point;

  static constexpr std::size_t maxPaths = 4;
  static constexpr std::size_t maxQueries = 500;
  static constexpr double decay = 0.7;

  QueryChoices() = delete;

  // The store read and written below. Initially the program's standard
  // suite (made on first use); the command line sets its application's suite
  // at start-up.
  static platform::Defaults defaults();
  static void setDefaults(platform::Defaults defaults);

  // True when the store has no "rankRecentlyUsed", else that value as a Bool.
  static bool isEnabled();

  // The paths chosen before for `query`, best first (equal scores in
  // ascending path order); empty when disabled or never chosen.
  static std::vector<std::string> paths(std::string_view query);

  // Records that `path` was chosen for `query` at `now` (also while the
  // learned ranking is off). Does nothing for a query of blanks only, nor
  // when the store cannot be written (a path that is not UTF-8 cannot be
  // stored as JSON).
  static void record(std::string_view query, std::string_view path, Date now);

  // The key under which `query` is stored.
  static std::string key(std::string_view query);
};

}  // namespace sorvenix::core
