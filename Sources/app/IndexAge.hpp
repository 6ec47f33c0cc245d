// How old a saved index is, as a program says it when it loads one that it
// will not bring up to date (--no-watch): what changed since then is missing
// from its answers until a watched run or a scan takes it in.
#pragma once

#include <cstdint>
#include <string>

namespace sorvenix::app {

// The seconds from the moment an index is current up to (its last event id)
// to now; negative when the clock stepped back since.
double indexAgeSeconds(std::uint64_t lastEventId);

// An age in whole units, rounded down: "less than a minute", "1 minute",
// "59 minutes", "1 hour", "47 hours", "2 days". A negative age counts as 0.
std::string ageText(double seconds);

// "--no-watch: the loaded index dates from <age> ago and is not brought up to
// date (--rebuild scans anew)".
std::string notWatchedLine(double ageSeconds);

}  // namespace sorvenix::app
