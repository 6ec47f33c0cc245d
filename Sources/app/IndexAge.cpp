/*
 * Turns an index's last event id into an age and words it for the log. Both ends of the age come
 * from event ids, so they are read on the same clock.
 */
#include "app/IndexAge.hpp"

#include <cmath>

#include "Platform/FileEvents/EventIds.hpp"

namespace sorvenix::app {
namespace {

std::string counted(std::int64_t count, const char* unit) {
  return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

}  // namespace

double indexAgeSeconds(std::uint64_t lastEventId) {
  using platform::fileevents::eventIdMoment;
  const std::int64_t now = eventIdMoment(platform::fileevents::currentEventId());
  return static_cast<double>(now - eventIdMoment(lastEventId)) / 1e9;
}

std::string ageText(double seconds) {
  constexpr double minute = 60, hour = 60 * minute, day = 24 * hour;
  // Written as a negation so that NaN also ends here, as a negative age does.
  if (!(seconds >= minute)) return "less than a minute";
  if (seconds < hour) return counted(static_cast<std::int64_t>(seconds / minute), "minute");
  // Hours up to two days: "30 hours" says more than "1 day".
  if (seconds < 2 * day) return counted(static_cast<std::int64_t>(seconds / hour), "hour");
  // The cap keeps the conversion to an integer defined for huge or infinite ages.
  return counted(static_cast<std::int64_t>(std::min(seconds / day, 1e15)), "day");
}

std::string notWatchedLine(double ageSeconds) {
  return "--no-watch: the loaded index dates from " + ageText(ageSeconds) +
         " ago and is not brought up to date (--rebuild scans anew)";
}

}  // namespace sorvenix::app
