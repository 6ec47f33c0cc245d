#include "Calendars/IcsItems.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace sorvenix::calendar::ics {

namespace {

using Seconds = std::chrono::seconds;

std::optional<std::string> textOf(const char* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text);
}

// TEXT properties through their getters, which undo iCalendar's escapes.
std::optional<std::string> textProperty(icalcomponent* component, icalproperty_kind kind) {
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  switch (kind) {
    case ICAL_SUMMARY_PROPERTY:
      return textOf(icalproperty_get_summary(property));
    case ICAL_LOCATION_PROPERTY:
      return textOf(icalproperty_get_location(property));
    case ICAL_DESCRIPTION_PROPERTY:
      return textOf(icalproperty_get_description(property));
    case ICAL_URL_PROPERTY:
      return textOf(icalproperty_get_url(property));
    default:
      return textOf(icalproperty_get_value_as_string(property));
  }
}

std::optional<Date> dateProperty(const Component& item, icalproperty_kind kind, TimeReader& times) {
  return times.instant(timeProperty(item.component, kind, item.calendar));
}

std::vector<RecurrenceRule> rulesOf(icalcomponent* component) {
  std::vector<RecurrenceRule> rules;
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_RRULE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(component, ICAL_RRULE_PROPERTY)) {
    const icalrecurrencetype rule = icalproperty_get_rrule(p);
    RecurrenceRule out;
    switch (rule.freq) {
      case ICAL_DAILY_RECURRENCE:
        out.frequency = RecurrenceRule::daily;
        break;
      case ICAL_WEEKLY_RECURRENCE:
        out.frequency = RecurrenceRule::weekly;
        break;
      case ICAL_MONTHLY_RECURRENCE:
        out.frequency = RecurrenceRule::monthly;
        break;
      case ICAL_YEARLY_RECURRENCE:
        out.frequency = RecurrenceRule::yearly;
        break;
      default:
        out.frequency = RecurrenceRule::other;
        break;
    }
    out.interval = std::max<int>(1, rule.interval);
    rules.push_back(out);
  }
  return rules;
}

std::vector<Participant> attendeesOf(icalcomponent* component) {
  std::vector<Participant> attendees;
  for (icalproperty* p = icalcomponent_get_first_property(component, ICAL_ATTENDEE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(component, ICAL_ATTENDEE_PROPERTY)) {
    Participant participant;
    participant.url = textOf(icalproperty_get_attendee(p));
    if (icalparameter* cn = icalproperty_get_first_parameter(p, ICAL_CN_PARAMETER)) {
      participant.name = textOf(icalparameter_get_cn(cn));
      if (participant.name && participant.name->empty()) participant.name.reset();
    }
    attendees.push_back(std::move(participant));
  }
  return attendees;
}

// The record of one occurrence whose texts come from source.
CalendarEvent eventFrom(const Component& source, const Series& series, const Collection& collection,
                        const std::vector<RecurrenceRule>& rules, TimeReader& times) {
  CalendarEvent event;
  event.eventIdentifier = collection.key + "/" + series.uid;
  event.calendarItemIdentifier = series.uid;
  event.title = textProperty(source.component, ICAL_SUMMARY_PROPERTY);
  event.location = textProperty(source.component, ICAL_LOCATION_PROPERTY);
  event.notes = textProperty(source.component, ICAL_DESCRIPTION_PROPERTY);
  event.url = textProperty(source.component, ICAL_URL_PROPERTY);
  event.lastModified = dateProperty(source, ICAL_LASTMODIFIED_PROPERTY, times);
  event.recurrenceRules = rules;
  event.attendees = attendeesOf(source.component);
  event.calendar = collection.info;
  return event;
}

// How long each occurrence lasts: whole days for all-day events, seconds
// otherwise.
struct Length {
  int days = 0;
  Seconds seconds{0};
};

Length lengthOf(const Component& item, const icaltimetype& start, TimeReader& times) {
  Length length;
  if (icalproperty* p = icalcomponent_get_first_property(item.component, ICAL_DURATION_PROPERTY)) {
    const int total = icaldurationtype_as_int(icalproperty_get_duration(p));
    if (start.is_date) length.days = std::max(0, total / 86400);
    length.seconds = Seconds(std::max(0, total));
    return length;
  }
  const icaltimetype end = timeProperty(item.component, ICAL_DTEND_PROPERTY, item.calendar);
  if (icaltime_is_null_time(end)) {
    length.days = start.is_date ? 1 : 0;
    return length;
  }
  if (start.is_date) {
    // Dates as UTC midnights differ by whole days.
    const time_t a = icaltime_as_timet(start);
    const time_t b = icaltime_as_timet(end);
    length.days = static_cast<int>(std::max<time_t>(0, (b - a) / 86400));
    return length;
  }
  const auto a = times.instant(start);
  const auto b = times.instant(end);
  if (a && b && *b > *a) length.seconds = std::chrono::duration_cast<Seconds>(*b - *a);
  return length;
}

std::optional<Date> endOf(const icaltimetype& start, Date startInstant, const Length& length, TimeReader& times) {
  if (!start.is_date) return startInstant + length.seconds;
  icaltimetype end = start;
  icaltime_adjust(&end, length.days, 0, 0, 0);
  return times.instant(end);
}

bool overlaps(Date start, Date end, Date windowStart, Date windowEnd) {
  if (start >= windowEnd) return false;
  if (end > windowStart) return true;
  return start == end && start >= windowStart;
}

// The master's own starts: DTSTART, the rules' and the RDATEs', in order,
// each once, none at or after windowEnd.
std::vector<icaltimetype> startsOf(const Component& master, const icaltimetype& dtstart, Date windowEnd,
                                   TimeReader& times) {
  std::vector<std::pair<Date, icaltimetype>> found;
  auto add = [&](icaltimetype t) {
    const auto at = times.instant(t);
    if (at && *at < windowEnd) found.emplace_back(*at, t);
    return at;
  };
  add(dtstart);
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_RRULE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_RRULE_PROPERTY)) {
    icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(p), dtstart);
    if (it == nullptr) continue;
    for (int n = 0; n < maxOccurrencesPerRule; ++n) {
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      next.zone = dtstart.zone;
      next.is_date = dtstart.is_date;
      const auto at = add(next);
      if (!at || *at >= windowEnd) break;
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_RDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    const icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    if (!icaltime_is_null_time(t)) add(withZone(t, p, master.calendar));
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<icaltimetype> starts;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i].first == found[i - 1].first) continue;
    starts.push_back(found[i].second);
  }
  return starts;
}

// EXDATE values and the RECURRENCE-IDs of overrides: starts of the master
// that do not happen as generated. A date excludes the whole day.
class Exclusions {
 public:
  void add(icaltimetype t, TimeReader& times) {
    if (t.is_date) {
      days_.insert(t.year * 10000 + t.month * 100 + t.day);
    } else if (const auto at = times.instant(t)) {
      instants_.insert(*at);
    }
  }
  bool excludes(const icaltimetype& t, Date at) const {
    return instants_.count(at) != 0 || days_.count(t.year * 10000 + t.month * 100 + t.day) != 0;
  }

 private:
  std::set<Date> instants_;
  std::set<int> days_;
};

void appendMaster(const Series& series, const Collection& collection, Date windowStart, Date windowEnd,
                  TimeReader& times, std::vector<CalendarEvent>& out) {
  const Component& master = *series.master;
  const icaltimetype dtstart = timeProperty(master.component, ICAL_DTSTART_PROPERTY, master.calendar);
  if (icaltime_is_null_time(dtstart)) return;
  Exclusions excluded;
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_EXDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_EXDATE_PROPERTY)) {
    excluded.add(withZone(icalproperty_get_exdate(p), p, master.calendar), times);
  }
  for (const Component& item : series.overrides) {
    excluded.add(timeProperty(item.component, ICAL_RECURRENCEID_PROPERTY, item.calendar), times);
  }
  const Length length = lengthOf(master, dtstart, times);
  const std::vector<RecurrenceRule> rules = rulesOf(master.component);
  for (const icaltimetype& start : startsOf(master, dtstart, windowEnd, times)) {
    const auto at = times.instant(start);
    if (!at || excluded.excludes(start, *at)) continue;
    const auto end = endOf(start, *at, length, times);
    if (!end || !overlaps(*at, *end, windowStart, windowEnd)) continue;
    CalendarEvent event = eventFrom(master, series, collection, rules, times);
    event.start = *at;
    event.end = *end;
    event.allDay = start.is_date;
    out.push_back(std::move(event));
  }
}

void appendOverride(const Component& item, const Series& series, const Collection& collection, Date windowStart,
                    Date windowEnd, TimeReader& times, std::vector<CalendarEvent>& out) {
  if (icalcomponent_get_status(item.component) == ICAL_STATUS_CANCELLED) return;
  icaltimetype start = timeProperty(item.component, ICAL_DTSTART_PROPERTY, item.calendar);
  if (icaltime_is_null_time(start)) start = timeProperty(item.component, ICAL_RECURRENCEID_PROPERTY, item.calendar);
  const auto at = times.instant(start);
  if (!at) return;
  const auto end = endOf(start, *at, lengthOf(item, start, times), times);
  if (!end || !overlaps(*at, *end, windowStart, windowEnd)) return;
  const std::vector<RecurrenceRule> rules =
      series.master ? rulesOf(series.master->component) : std::vector<RecurrenceRule>{};
  CalendarEvent event = eventFrom(item, series, collection, rules, times);
  event.start = *at;
  event.end = *end;
  event.allDay = start.is_date;
  out.push_back(std::move(event));
}

// A TZID ICU knows by that name; the due date's components then keep it.
bool knownToICU(const char* tzid) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
  if (!zone) return false;
  icu::UnicodeString id;
  icu::UnicodeString unknown;
  zone->getID(id);
  icu::TimeZone::getUnknown().getID(unknown);
  return id != unknown;
}

std::optional<DateComponents> dueOf(const Component& todo) {
  icalproperty* property = icalcomponent_get_first_property(todo.component, ICAL_DUE_PROPERTY);
  if (property == nullptr) return std::nullopt;
  icaltimetype due = icalproperty_get_due(property);
  if (icaltime_is_null_time(due) || !icaltime_is_valid_time(due)) return std::nullopt;
  std::optional<std::string> zoneName;
  if (!due.is_date) {
    if (icaltime_is_utc(due)) {
      zoneName = "UTC";
    } else if (icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER)) {
      const char* name = icalparameter_get_tzid(tzid);
      if (name != nullptr && knownToICU(name)) {
        zoneName = name;
      } else if (icaltimezone* zone = zoneOf(property, todo.calendar)) {
        due = icaltime_convert_to_zone(icaltime_set_timezone(&due, zone), icaltimezone_get_utc_timezone());
        zoneName = "UTC";
      }
    }
  }
  DateComponents components;
  components.year = due.year;
  components.month = due.month;
  components.day = due.day;
  if (!due.is_date) {
    components.hour = due.hour;
    components.minute = due.minute;
    components.second = due.second;
    components.timeZone = zoneName;
  }
  return components;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void appendOccurrences(const Series& series, const Collection& collection, Date start, Date end, TimeReader& times,
                       std::vector<CalendarEvent>& out) {
  if (series.master) appendMaster(series, collection, start, end, times, out);
  for (const Component& item : series.overrides) appendOverride(item, series, collection, start, end, times, out);
}

std::optional<Reminder> reminderOf(const Component& todo, const std::string& uid, const Collection& collection,
                                   TimeReader& times) {
  const icalproperty_status status = icalcomponent_get_status(todo.component);
  if (status == ICAL_STATUS_CANCELLED) return std::nullopt;
  Reminder reminder;
  reminder.calendarItemIdentifier = uid;
  reminder.title = textProperty(todo.component, ICAL_SUMMARY_PROPERTY);
  reminder.notes = textProperty(todo.component, ICAL_DESCRIPTION_PROPERTY);
  reminder.dueDateComponents = dueOf(todo);
  reminder.completionDate = dateProperty(todo, ICAL_COMPLETED_PROPERTY, times);
  reminder.completed = status == ICAL_STATUS_COMPLETED || reminder.completionDate.has_value();
  reminder.lastModified = dateProperty(todo, ICAL_LASTMODIFIED_PROPERTY, times);
  if (icalproperty* p = icalcomponent_get_first_property(todo.component, ICAL_PRIORITY_PROPERTY)) {
    reminder.priority = icalproperty_get_priority(p);
  }
  reminder.calendar = collection.info;
  return reminder;
}

std::string uidOf(icalcomponent* component) {
  const char* uid = icalcomponent_get_uid(component);
  return uid == nullptr ? std::string() : std::string(uid);
}

std::optional<Color> parseColor(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  if (text.empty() || text.front() != '#') return std::nullopt;
  text.remove_prefix(1);
  int digits[8];
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hexDigit(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  auto component = [&](int index) {
    const int value = text.size() == 3 ? digits[index] * 17 : digits[2 * index] * 16 + digits[2 * index + 1];
    return value / 255.0;
  };
  return Color{component(0), component(1), component(2)};
}

}  // namespace sorvenix::calendar::ics
