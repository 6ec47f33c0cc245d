// Recent use of files as a ranking score: how often and how lately the user
// opened each file, from the desktop's recently-used.xbel
// (Platform/RecentFiles).
//
// score = (log2(max(uses, 1) + 1) + 1) × e^(−days ÷ 30), days being the time
// since the last use; a last use in the future does not decay. One use today
// scores 2, three uses today 3, three uses 30 days ago 1.1036, ten uses 90
// days ago 0.222.
//
// All members are static and thread-safe. `scores` reads the file; the caller
// runs it without the index lock and takes the lock only to store results.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace sorvenix::core {

class RecentUse {
 public:
  using Date = std::chrono::system_clock::time_point;

  // The look-back: files last used longer ago than this (90 days) get no score.
  static constexpr double window = 7'776'000;

  RecentUse() = delete;

  // Path → score for every local file used within the window, by the user's
  // recently-used.xbel. Empty when the file is missing or unreadable. A path
  // listed twice keeps the score of its later entry.
  static std::unordered_map<std::string, double> scores();

  // `scores` of the bookmark file at `file`, as seen at `now`.
  static std::unordered_map<std::string, double> scores(const std::string& file, Date now);

  // The score formula; a count of 0 or below counts as 1.
  static double score(std::int64_t uses, Date lastUsed, Date now);
};

}  // namespace sorvenix::core
