/*
 * Feeds settings as the host's texts into CalendarSettings::from and checks what comes out:
 * whether reminders are included and how many past years are read. Missing or unusable texts give
 * true and 2.
 */
#include "CalendarPlugin/CalendarSettings.hpp"

#include <gtest/gtest.h>

namespace sorvenix::calendar {
namespace {

TEST(CalendarSettings, FromTheHostsTexts) {
  struct Case {
    kit::StringMap settings;
    bool reminders;
    std::int64_t past;
  };
  // Past years take one optional sign and then digits, so " 3" and "+-3" fall back to 2. Numbers
  // that parse are clamped instead: -40 becomes -1 and 101 becomes 100.
  const Case cases[] = {
      {{}, true, 2},
      {{{"reminders", "False"}}, true, 2},
      {{{"reminders", "false"}}, false, 2},
      {{{"reminders", ""}}, true, 2},
      {{{"past", "+3"}}, true, 3},
      {{{"past", "3 years"}}, true, 2},
      {{{"past", ""}}, true, 2},
      {{{"past", " 3"}}, true, 2},
      {{{"past", "+-3"}}, true, 2},
      {{{"past", "0"}}, true, 0},
      {{{"past", "-1"}}, true, -1},  // no events at all
      {{{"past", "-40"}}, true, -1},
      {{{"past", "100"}}, true, 100},
      {{{"past", "101"}}, true, 100},
      {{{"past", "99999999999999999999"}}, true, 2},  // not a 64-bit integer
  };
  for (const Case& c : cases) {
    const CalendarSettings settings = CalendarSettings::from(c.settings);
    const std::string shown = c.settings.empty() ? "(none)" : c.settings.begin()->second;
    EXPECT_EQ(settings.includeReminders, c.reminders) << shown;
    EXPECT_EQ(settings.pastYears, c.past) << shown;
  }
}

}  // namespace
}  // namespace sorvenix::calendar
