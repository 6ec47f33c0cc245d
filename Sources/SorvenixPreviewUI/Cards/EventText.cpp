/*
 * Makes the texts of an event from ICU: the month, day and weekday of its date, and how far away
 * it is. leafTexts and away first reject instants ICU can't handle, then work through short-lived
 * calendars and formatters in the zone they are given. Times come in as seconds and are multiplied
 * by 1000 at the ICU calls, which count milliseconds. Failures end in empty texts, no value or a
 * zero count, not in exceptions thrown here.
 */
#include "SorvenixPreviewUI/Cards/EventView.hpp"

#include <unicode/calendar.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

#include <array>
#include <cmath>
#include <memory>

namespace sorvenix::preview {

namespace {

// Beyond this ICU's calendars fail; such instants show no texts.
constexpr double kLatestSeconds = 1e13;

// The finite test turns away NaN and both infinities; the limit applies equally before and after
// 1970.
bool usable(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) < kLatestSeconds; }

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::unique_ptr<icu::Calendar> calendarAt(double seconds, const icu::Locale& locale, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  // createInstance takes ownership of the zone it receives, so it gets a clone and the caller's
  // zone stays untouched.
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.clone(), locale, status));
  if (U_FAILURE(status) || !calendar) return nullptr;
  calendar->setTime(seconds * 1000, status);
  return U_SUCCESS(status) ? std::move(calendar) : nullptr;
}

std::string formatted(const char16_t* pattern, double seconds, const icu::Locale& locale, const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(pattern), locale, status);
  if (U_FAILURE(status)) return {};
  // Without this the formatter would use the system's default zone and could name the neighbouring
  // day.
  format.setTimeZone(zone);
  icu::UnicodeString out;
  format.format(seconds * 1000, out);
  return utf8(out);
}

// The start of the calendar day of `seconds`, in milliseconds.
std::optional<UDate> startOfDay(double seconds, const icu::Locale& locale, const icu::TimeZone& zone) {
  auto calendar = calendarAt(seconds, locale, zone);
  if (!calendar) return std::nullopt;
  calendar->set(UCAL_HOUR_OF_DAY, 0);
  calendar->set(UCAL_MINUTE, 0);
  calendar->set(UCAL_SECOND, 0);
  calendar->set(UCAL_MILLISECOND, 0);
  UErrorCode status = U_ZERO_ERROR;
  // The fields set above take effect only when the time is computed here, so this is where an
  // error would show.
  const UDate start = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return start;
}

// value is signed: positive when the start lies ahead of now, negative when it is past.
struct Amount {
  double value;
  URelativeDateTimeUnit unit;
};

// Whole calendar days from the day of `now` to the day of `start`, in the
// user's calendar.
double dayCount(double now, double start, const icu::TimeZone& zone) {
  // The user's default locale decides the calendar here, while the wording follows the locale
  // passed to away.
  const icu::Locale& locale = icu::Locale::getDefault();
  const auto today = startOfDay(now, locale, zone), day = startOfDay(start, locale, zone);
  if (!today || !day) return 0;
  auto calendar = calendarAt(*today / 1000, locale, zone);
  if (!calendar) return 0;
  UErrorCode status = U_ZERO_ERROR;
  // Counting the date field from midnight to midnight ignores clock times and days of 23 or 25
  // hours: from Monday 23:00 to Tuesday 01:00 is 1, though only two hours pass.
  const int32_t days = calendar->fieldDifference(*day, UCAL_DATE, status);
  return U_SUCCESS(status) ? days : 0;
}

// The largest unit in which `start` differs from `now` by at least one,
// and by how many whole units, in the user's calendar.
Amount largestUnit(double now, double start, const icu::TimeZone& zone) {
  const icu::Locale& locale = icu::Locale::getDefault();
  static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> kUnits{{
      {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
      {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
      {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
      {UCAL_DATE, UDAT_REL_UNIT_DAY},
      {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
      {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
      {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
  }};
  auto calendar = calendarAt(now, locale, zone);
  if (!calendar) return {0, UDAT_REL_UNIT_SECOND};
  // Runs from the largest unit down and stops at the first whole one. For a start 10 days ahead,
  // years and months give 0 and weeks give 1, so the answer is 1 week. A count of 0 leaves the
  // calendar where it was, so the next unit is still measured from now.
  for (const auto& [field, unit] : kUnits) {
    UErrorCode status = U_ZERO_ERROR;
    // Moves the calendar on by the whole units it counts.
    const int32_t n = calendar->fieldDifference(start * 1000, field, status);
    if (U_FAILURE(status)) break;
    if (n != 0) return {static_cast<double>(n), unit};
  }
  return {0, UDAT_REL_UNIT_SECOND};
}

}  // namespace

icu::Locale displayLocale(const PreviewContent& content) {
  if (content.look && content.look->language) {
    std::string id = *content.look->language;
    for (char& c : id) {
      // ICU's own locale names use underscores, so "pt-BR" becomes "pt_BR". The change is made on
      // a copy.
      if (c == '-') c = '_';
    }
    return icu::Locale(id.c_str());
  }
  return icu::Locale::getDefault();
}

LeafTexts leafTexts(double start, const icu::Locale& locale, const icu::TimeZone& zone) {
  if (!usable(start)) return {};
  LeafTexts texts;
  icu::UnicodeString month = icu::UnicodeString::fromUTF8(formatted(u"LLL", start, locale, zone));
  // Upper case depends on the language: Turkish turns i into a dotted capital.
  texts.month = utf8(month.toUpper(locale));
  // This locale gives a Gregorian day whatever calendar the display locale prefers, and to_string
  // writes it in plain ASCII digits.
  if (auto calendar = calendarAt(start, icu::Locale("en_US_POSIX"), zone)) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t day = calendar->get(UCAL_DATE, status);
    if (U_SUCCESS(status)) texts.day = std::to_string(day);
  }
  texts.weekday = formatted(u"ccc", start, locale, zone);
  return texts;
}

std::optional<std::string> away(const PreviewLook::Event& event, const icu::Locale& locale, double now,
                                const icu::TimeZone& zone) {
  if (event.completed.value_or(false) || !event.start) return std::nullopt;
  const double start = *event.start;
  if (!usable(start) || !usable(now)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString out;
  if (event.allDay) {
    // All-day events are handled first, so they are counted in days and never reach the test for a
    // running event. format prefers words where the language has them, such as "tomorrow" for 1.
    formatter.format(dayCount(now, start, zone), UDAT_REL_UNIT_DAY, out, status);
  } else if (event.end && start <= now && now < *event.end) {
    // An event is running from its start up to but not including its end; zero seconds is worded
    // as "now".
    formatter.format(0, UDAT_REL_UNIT_SECOND, out, status);
  } else {
    const Amount amount = largestUnit(now, start, zone);
    // formatNumeric keeps the number, so one week ahead reads "in 1 week" and not "next week".
    formatter.formatNumeric(amount.value, amount.unit, out, status);
  }
  // One check serves all three branches, since they share this status.
  if (U_FAILURE(status)) return std::nullopt;
  return utf8(out);
}

}  // namespace sorvenix::preview
