#include "Calendars/IcsTime.hpp"

#include <unicode/timezone.h>

#include <cmath>
#include <cstring>

namespace sorvenix::calendar::ics {

namespace {

// ICU's milliseconds, whole, as an instant; nothing for what is no number
// or lies beyond any year iCalendar writes.
std::optional<Instant> fromICU(UDate millis) {
  if (!std::isfinite(millis) || std::fabs(millis) > 1e17) return std::nullopt;
  return Instant(std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(millis))));
}

}  // namespace

std::optional<Date> dateOf(Instant instant) {
  return dateFromMilliseconds(static_cast<double>(instant.time_since_epoch().count()));
}

Instant instantOf(Date date) { return std::chrono::floor<std::chrono::milliseconds>(date); }

TimeReader::TimeReader() {
  UErrorCode status = U_ZERO_ERROR;
  calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) calendar_.reset();
}

std::optional<Instant> TimeReader::wallTime(int year, int month, int day, int hour, int minute, int second) {
  if (!calendar_) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar_->clear();
  calendar_->set(year, month - 1, day, hour, minute, second);
  const UDate millis = calendar_->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromICU(millis);
}

std::optional<Instant> TimeReader::instant(const icaltimetype& t) {
  if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
  if (t.is_date) return wallTime(t.year, t.month, t.day, 0, 0, 0);
  if (icaltime_is_utc(t) || t.zone != nullptr) {
    return Instant(std::chrono::seconds(icaltime_as_timet_with_zone(t, t.zone)));
  }
  return wallTime(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

icaltimezone* zoneOf(icalproperty* property, icalcomponent* calendar) {
  icalparameter* parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (parameter == nullptr) return nullptr;
  const char* tzid = icalparameter_get_tzid(parameter);
  if (tzid == nullptr || *tzid == '\0') return nullptr;
  if (calendar != nullptr) {
    if (icaltimezone* zone = icalcomponent_get_timezone(calendar, tzid)) return zone;
  }
  if (std::strcmp(tzid, "UTC") == 0) return icaltimezone_get_utc_timezone();
  return icaltimezone_get_builtin_timezone(tzid);
}

icaltimetype withZone(icaltimetype t, icalproperty* property, icalcomponent* calendar) {
  if (t.is_date || icaltime_is_utc(t)) return t;
  if (icaltimezone* zone = zoneOf(property, calendar)) t.zone = zone;
  return t;
}

icaltimetype timeProperty(icalcomponent* component, icalproperty_kind kind, icalcomponent* calendar) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return icaltime_null_time();
  icalvalue* value = icalproperty_get_value(property);
  if (value == nullptr) return icaltime_null_time();
  const icalvalue_kind valueKind = icalvalue_isa(value);
  if (valueKind != ICAL_DATETIME_VALUE && valueKind != ICAL_DATE_VALUE) return icaltime_null_time();
  return withZone(icalvalue_get_datetime(value), property, calendar);
}

}  // namespace sorvenix::calendar::ics
