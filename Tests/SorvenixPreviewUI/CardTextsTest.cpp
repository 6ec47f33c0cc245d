// What the cards compute from their content before anything is drawn: the
// event card's relative time and date leaf (ICU, a fixed now and zone), the
// note card's date line and title size, the weather card's numbers and
// range bars, and the item colour.
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Cards/EventView.hpp"
#include "SorvenixPreviewUI/Cards/NoteView.hpp"
#include "SorvenixPreviewUI/Cards/WeatherView.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace sorvenix::preview {
namespace {

using Event = PreviewLook::Event;

// Thursday 15 May 2025, 10:00 in Berlin (UTC+2).
constexpr double kNow = 1747296000;
// Plain lengths in seconds. A day has 86400 of them only where no clock change falls in between,
// which holds for the mid-May dates built from these.
constexpr double kMinute = 60, kHour = 3600, kDay = 86400;

// All-day events are counted in calendar days of the zone, not in hours: a start at 22:59 the day
// before is 11 hours back yet reads "yesterday", and midnight three dates on is 62 hours away yet
// reads "in 3 days". Timed events use the largest unit that fits and drop the rest, so 1 hour 59
// minutes is "in 1 hour" and 10 days "in 1 week". "now" needs an end still to come; without one, a
// start that has passed counts as past.
TEST(EventCard, RelativeTimeInTwoLanguages) {
  // ICU hands the new zone over to the caller, so the pointer has to own it.
  const std::unique_ptr<icu::TimeZone> berlin(icu::TimeZone::createTimeZone("Europe/Berlin"));
  struct Case {
    const char* name;
    Event event;
    // Empty where there is nothing to tell: a completed reminder, no start at all, or a start that
    // is not finite.
    std::optional<std::string> en, de;
  } cases[] = {
      {"all day today, started at midnight", {kNow - 10 * kHour, kNow + 14 * kHour, true, {}}, "today", "heute"},
      {"all day yesterday, late in its day",
       {kNow - 11 * kHour - kMinute, std::nullopt, true, {}},
       "yesterday",
       "gestern"},
      {"all day in three days", {kNow + 3 * kDay - 10 * kHour, std::nullopt, true, {}}, "in 3 days", "in 3 Tagen"},
      {"under way", {kNow - 10 * kMinute, kNow + kHour, false, {}}, "now", "jetzt"},
      {"started, without an end", {kNow - 10 * kMinute, std::nullopt, false, {}}, "10 minutes ago", "vor 10 Minuten"},
      {"over", {kNow - 2 * kHour, kNow - kHour, false, {}}, "2 hours ago", "vor 2 Stunden"},
      {"in two hours", {kNow + 2 * kHour, kNow + 3 * kHour, false, {}}, "in 2 hours", "in 2 Stunden"},
      {"whole units only", {kNow + 2 * kHour - kMinute, std::nullopt, false, {}}, "in 1 hour", "in 1 Stunde"},
      {"the largest unit", {kNow + 10 * kDay, std::nullopt, false, {}}, "in 1 week", "in 1 Woche"},
      {"at this very second", {kNow, std::nullopt, false, {}}, "in 0 seconds", "in 0 Sekunden"},
      {"completed reminder", {kNow + kHour, std::nullopt, false, true}, std::nullopt, std::nullopt},
      {"open reminder without a due date", {std::nullopt, std::nullopt, true, false}, std::nullopt, std::nullopt},
      {"a start no calendar holds",
       {std::numeric_limits<double>::infinity(), std::nullopt, false, {}},
       std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(away(c.event, icu::Locale("en"), kNow, *berlin), c.en);
    EXPECT_EQ(away(c.event, icu::Locale("de"), kNow, *berlin), c.de);
  }
}

// The leaf shows the date in the zone passed in, not in UTC: the last case is 07:30 on 1 May in
// Berlin but still 30 April in Los Angeles. The month is in capitals in the English and German
// cases, while the weekday keeps its normal case.
TEST(EventCard, DateLeaf) {
  const std::unique_ptr<icu::TimeZone> berlin(icu::TimeZone::createTimeZone("Europe/Berlin"));
  const std::unique_ptr<icu::TimeZone> losAngeles(icu::TimeZone::createTimeZone("America/Los_Angeles"));
  constexpr double kFirstOfMay = 1746084600;  // Thursday 1 May 2025, 09:30 in Berlin
  struct Case {
    const char* locale;
    // A reference, so the zones above must outlive the table.
    const icu::TimeZone& zone;
    double start;
    LeafTexts texts;
  } cases[] = {
      {"en", *berlin, kFirstOfMay, {"MAY", "1", "Thu"}},
      {"de", *berlin, kFirstOfMay, {"MAI", "1", "Do"}},
      {"ar_EG", *berlin, kFirstOfMay, {"", "1", ""}},                      // names in Arabic, the day in Western digits
      {"en", *losAngeles, kFirstOfMay - 2 * kHour, {"APR", "30", "Wed"}},  // 22:30 there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const LeafTexts got = leafTexts(c.start, icu::Locale(c.locale), c.zone);
    EXPECT_EQ(got.day, c.texts.day);
    // An empty month in the table means that the names are not compared letter by letter: the
    // month must then be present and free of Western digits. The day is compared in full for every
    // locale.
    if (!c.texts.month.empty()) {
      EXPECT_EQ(got.month, c.texts.month);
      EXPECT_EQ(got.weekday, c.texts.weekday);
    } else {
      EXPECT_FALSE(got.month.empty());
      EXPECT_EQ(got.month.find_first_of("0123456789"), std::string::npos) << got.month;
    }
  }
  // A start that is not a number gives an empty day rather than some made-up date.
  EXPECT_EQ(leafTexts(std::numeric_limits<double>::quiet_NaN(), icu::Locale("en"), *berlin).day, "");
}

// Without a look the locale is ICU's default, whatever that is on the machine, so the test
// compares with it instead of a name. A language tag written with a hyphen comes back in ICU's
// form with an underscore.
TEST(EventCard, DisplayLocaleFromTheLook) {
  PreviewContent content;
  EXPECT_EQ(std::string(displayLocale(content).getName()), std::string(icu::Locale::getDefault().getName()));
  content.look = PreviewLook{};
  content.look->language = "de-AT";
  EXPECT_EQ(std::string(displayLocale(content).getName()), "de_AT");
}

// The folder is cut off only where the subtitle begins with its name followed at once by the
// separator, spaces included. With an empty folder that prefix is the separator alone. A missing
// subtitle stays missing, but one that is nothing more than the prefix gives an empty line, which
// is a different answer.
TEST(NoteCard, DateLine) {
  using Note = PreviewLook::Note;
  struct Case {
    const char* name;
    std::optional<std::string> subtitle, folder;
    std::optional<std::string> line;
  } cases[] = {
      {"folder and date", "Home \u00B7 12 May 2025", "Home", "12 May 2025"},
      {"another folder's name", "Work \u00B7 12 May 2025", "Home", "Work \u00B7 12 May 2025"},
      {"folder without the separator", "Home 12 May", "Home", "Home 12 May"},
      {"no folder", "Home \u00B7 12 May 2025", std::nullopt, "Home \u00B7 12 May 2025"},
      {"empty folder, leading separator", " \u00B7 12 May 2025", "", "12 May 2025"},
      {"empty folder, no separator", "12 May 2025", "", "12 May 2025"},
      {"no subtitle", std::nullopt, "Home", std::nullopt},
      {"the subtitle is the folder alone", "Home \u00B7 ", "Home", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewContent content;
    content.subtitle = c.subtitle;
    EXPECT_EQ(noteDateLine(content, Note{c.folder, false}), c.line);
  }
}

// Up to 36 characters get the size 30, from 37 on it is 21.
TEST(NoteCard, TitleSizeByCharacters) {
  std::string accented;
  for (int i = 0; i < 36; ++i) accented += "e\u0301";  // 36 characters in 108 bytes
  EXPECT_EQ(noteTitleSize(std::string(36, 'x')), 30);
  EXPECT_EQ(noteTitleSize(std::string(37, 'x')), 21);
  // Characters are counted as a reader sees them: this title has 72 code points, and counting
  // those or the bytes would wrongly give the small size.
  EXPECT_EQ(noteTitleSize(accented), 30);
  EXPECT_EQ(noteTitleSize(accented + "!"), 21);
}

// Halves round away from zero, so 2.5 gives 3 and -0.5 gives -1, and -0.4 becomes 0 without a
// minus sign. A value that is not a number, or too large for a 64-bit integer such as -9.3e18,
// shows a dash instead of digits.
TEST(WeatherCard, RoundedTemperaturesAndRain) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    const char* text;
  } temperatures[] = {{-0.5, "-1\u00B0"}, {2.5, "3\u00B0"},      {2.4, "2\u00B0"},        {-0.4, "0\u00B0"},
                      {21, "21\u00B0"},   {nan, "\u2013\u00B0"}, {1e300, "\u2013\u00B0"}, {-9.3e18, "\u2013\u00B0"}};
  for (const auto& c : temperatures) EXPECT_EQ(degreesText(c.value), c.text) << c.value;
  // Rain is shown from 20 percent up; below that, or without a value, there is no text.
  EXPECT_EQ(rainText(19), std::nullopt);
  EXPECT_EQ(rainText(20), "20%");
  EXPECT_EQ(rainText(100), "100%");
  EXPECT_EQ(rainText(std::nullopt), std::nullopt);
}

// An answer about day 0 puts the marker for the current temperature on the first row and
// highlights nothing; one about a later day highlights that row and drops the marker. A day
// outside the four rows, such as 7 or -1, does neither.
TEST(WeatherCard, HighlightAndMarkerByAnswerDay) {
  PreviewLook::Weather weather;
  // Day 0 needs a current temperature for its marker; the other cases show that having one is not
  // enough.
  weather.now = 12;
  weather.days.resize(4);
  struct Case {
    std::int64_t day;
    int highlighted;  // -1: none
    bool marker;      // on the first row
  } cases[] = {{0, -1, true}, {2, 2, false}, {1, 1, false}, {7, -1, false}, {-1, -1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    weather.day = c.day;
    for (std::size_t i = 0; i < weather.days.size(); ++i) {
      // The index is cast to a signed type so that the table's -1 compares unequal to all rows.
      EXPECT_EQ(highlightsRow(weather, i), static_cast<int>(i) == c.highlighted) << i;
      EXPECT_EQ(rowMarker(weather, i).has_value(), c.marker && i == 0) << i;
    }
  }
}

// The scale runs from the lowest low to the highest high of all the days, here -3 from the second
// and 17 from the third. The name column is as wide as its widest name rounded up plus 4, held
// between 64 and 150.
TEST(WeatherCard, ScaleAndNameColumn) {
  auto day = [](std::string name, double low, double high) {
    WeatherDay d;
    d.name = std::move(name);
    d.low = low;
    d.high = high;
    return d;
  };
  const std::vector<WeatherDay> week{day("Mo", 2, 10), day("Di", -3, 4), day("Mi", 8, 17), day("Do", 0, 9)};
  const ForecastScale scale = forecastScale(week);
  EXPECT_EQ(scale.from, -3);
  EXPECT_EQ(scale.to, 17);
  // No days still give a scale from 0 to 1, so its span is not zero.
  EXPECT_EQ(forecastScale({}).from, 0);
  EXPECT_EQ(forecastScale({}).to, 1);

  LayoutContext context;
  EXPECT_EQ(nameColumnWidth(context, week), 64);  // short names: the least
  // An empty forecast has its own width, not the lower limit of 64.
  EXPECT_EQ(nameColumnWidth(context, {}), 84);
  EXPECT_EQ(nameColumnWidth(context, {day(std::string(60, 'W'), 0, 1)}), 150);
  // Measured in the same size and weight that the column's width is expected to use; if the names'
  // font changes, change it here as well.
  const double wednesday = measureLine(context, "Wednesday", {15, Weight::medium});
  EXPECT_EQ(nameColumnWidth(context, {day("Mo", 0, 1), day("Wednesday", 0, 1)}), std::ceil(wednesday) + 4);
}

// Temperatures map linearly onto the width: on a scale from -3 to 17 and 200 wide, a low of 8
// starts at 11/20 of it, 110, and a range of 9 degrees is 90 wide. A bar is at least 5 wide. The
// marker is 5 wide too and centred on the current value, so 5 of 20 degrees lies at 50 and starts
// at 47.5. It is kept inside the bar: for one from 40 to 100 it starts no earlier than 40 and no
// later than 95.
TEST(WeatherCard, RangeBarGeometry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double low, high, from, to;
    std::optional<double> now;
    double width;
    BarGeometry bar;
  } cases[] = {
      {"coldest day starts at the leading edge", -3, 4, -3, 17, std::nullopt, 200, {0, 70, std::nullopt}},
      {"warmest day ends at the trailing edge", 8, 17, -3, 17, std::nullopt, 200, {110, 90, std::nullopt}},
      {"equal days: span 1, 5 wide at the start", 5, 5, 5, 5, std::nullopt, 200, {0, 5, std::nullopt}},
      {"narrow range widened to 5", 10, 10.1, 0, 100, std::nullopt, 200, {20, 5, std::nullopt}},
      {"marker inside the range", 0, 10, 0, 20, 5.0, 200, {0, 100, 47.5}},
      {"marker below the low sits at the start", 4, 10, 0, 20, -5.0, 200, {40, 60, 40}},
      {"marker above the high ends at the end", 4, 10, 0, 20, 30.0, 200, {40, 60, 95}},
      {"numbers that are no numbers still give a bar", nan, nan, nan, inf, nan, 200, {0, 5, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BarGeometry g = temperatureBarGeometry(c.low, c.high, c.from, c.to, c.now, c.width);
    EXPECT_DOUBLE_EQ(g.start, c.bar.start);
    EXPECT_DOUBLE_EQ(g.width, c.bar.width);
    // Has to stop the test on a mismatch, since the expected marker is read below whenever the
    // computed one exists.
    ASSERT_EQ(g.marker.has_value(), c.bar.marker.has_value());
    if (g.marker) {
      EXPECT_DOUBLE_EQ(*g.marker, *c.bar.marker);
    }
  }
}

// A tint counts only as a hash sign with six hex digits; a colour name, the three-digit form, no
// tint and no look at all give the accent.
TEST(Cards, ItemColourFallsBackToTheAccent) {
  struct Case {
    std::optional<std::string> tint;
    bool hasLook;
    Rgb3 colour;
  } cases[] = {
      {"#FF0000", true, {1, 0, 0}},         {"red", true, kDefaultAccent},         {"#F00", true, kDefaultAccent},
      {std::nullopt, true, kDefaultAccent}, {std::nullopt, false, kDefaultAccent},
  };
  for (const auto& c : cases) {
    PreviewContent content;
    if (c.hasLook) {
      content.look = PreviewLook{};
      content.look->tint = c.tint;
    }
    EXPECT_EQ(itemColour(content), c.colour) << c.tint.value_or("(none)");
  }
}

}  // namespace
}  // namespace sorvenix::preview
