/*
 * Checks the wording of an index's age and its derivation from an event id. Ids are handled as
 * nanosecond counts, so subtracting 3600 * 1'000'000'000 from the current one gives an age of one
 * hour.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/FileEvents/EventIds.hpp"
#include "app/IndexAge.hpp"

namespace sorvenix::app {
namespace {

// Hours run on until two full days: 172799 s is still "47 hours" and 172800 s becomes "2 days".
// Huge ages stop at a fixed number of days.
TEST(IndexAge, AgesInWholeUnitsRoundedDown) {
  constexpr double minute = 60, hour = 3600, day = 86400;
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {-5, "less than a minute"},  // the clock stepped back
      {0, "less than a minute"},
      {59.9, "less than a minute"},
      {minute, "1 minute"},
      {2 * minute - 1, "1 minute"},
      {59 * minute + 59, "59 minutes"},
      {hour, "1 hour"},
      {30 * hour, "30 hours"},
      {2 * day - 1, "47 hours"},
      {2 * day, "2 days"},
      {400 * day + 5 * hour, "400 days"},
      {1e300, "1000000000000000 days"},
  };
  for (const auto& c : cases) EXPECT_EQ(ageText(c.seconds), c.text) << c.seconds;
}

TEST(IndexAge, TheAgeOfAnEventIdIsTheTimeSinceItsMoment) {
  const std::uint64_t hourAgo = platform::fileevents::currentEventId() - 3600ull * 1'000'000'000ull;
  EXPECT_EQ(ageText(indexAgeSeconds(hourAgo)), "1 hour");
  EXPECT_LT(indexAgeSeconds(platform::fileevents::currentEventId() + 60ull * 1'000'000'000ull), 0);
}

}  // namespace
}  // namespace sorvenix::app
