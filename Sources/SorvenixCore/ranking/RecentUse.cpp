/*
 * Turns the desktop's list of recent files into a map from path to score. The form without
 * arguments supplies the file and the current time to the other, which drops entries older than
 * the window and grades the rest; nothing is kept between calls.
 */
#include "SorvenixCore/ranking/RecentUse.hpp"

#include "Platform/RecentFiles/RecentFiles.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::core {

std::unordered_map<std::string, double> RecentUse::scores() {
  return scores(platform::recent::recentlyUsedFile(), std::chrono::system_clock::now());
}

std::unordered_map<std::string, double> RecentUse::scores(const std::string& file, Date now) {
  const auto since = now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(window));
  std::unordered_map<std::string, double> result;
  for (auto& recent : platform::recent::readRecentFiles(file)) {
    if (recent.lastUsed < since) continue;
    // An entry without a use count is graded as one use.
    result[std::move(recent.path)] = score(recent.uses.value_or(1), recent.lastUsed, now);
  }
  return result;
}

double RecentUse::score(std::int64_t uses, Date lastUsed, Date now) {
  // In doubles: far-apart dates would overflow a difference in nanoseconds.
  using Seconds = std::chrono::duration<double>;
  const double days = (Seconds(now.time_since_epoch()) - Seconds(lastUsed.time_since_epoch())).count() / 86'400;
  // The 1 is added after the conversion to double, so even the largest count cannot overflow.
  const double base = std::log2(static_cast<double>(std::max<std::int64_t>(uses, 1)) + 1) + 1;
  const double decay = days >= 0 ? std::exp(-days / 30) : 1;  // NaN fails the test: no decay
  return base * decay;
}

}  // namespace sorvenix::core
