/*
 * Turns libical components into the plug-in's own events, reminders and colours. For a series,
 * appendOccurrences first expands the master, gathering starts from DTSTART, RRULE and RDATE,
 * dropping the excluded ones, giving the rest the master's length and testing each against the
 * window, and then adds the overrides one by one. Both halves end in keep, which converts instants
 * to Dates and enforces the window's cap. Counters and budgets live in the caller's Expansion, so
 * passing the same object and the same output vector for every series of a window is what makes
 * the window-wide caps hold.
 */
#include "Calendars/IcsItems.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace sorvenix::calendar::ics {

namespace {

// Copies the text, so the result does not depend on libical's memory. A null pointer becomes
// nothing, while an empty string stays an empty string.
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

// Two steps can come up empty: the property may give no instant, and the instant may be one that
// no Date holds. Callers see nothing in both cases.
std::optional<Date> dateProperty(const Component& item, icalproperty_kind kind, TimeReader& times) {
  const auto at = times.instant(timeProperty(item.component, kind, item.calendar));
  return at ? dateOf(*at) : std::nullopt;
}

// Summarises the rules for the event's details only; the expansion in startsOf reads the RRULE
// lines itself. A repeated line is listed again here, although startsOf runs it once.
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
    // An interval below 1 is reported as 1, so users of the rule never see a step of zero.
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
      // An empty CN counts as no name, so that a participant's name is either absent or has text.
      if (participant.name && participant.name->empty()) participant.name.reset();
    }
    attendees.push_back(std::move(participant));
  }
  return attendees;
}

// The details of the occurrences whose texts come from source.
std::shared_ptr<const EventDetails> detailsFrom(const Component& source, const Series& series,
                                                const Collection& collection, const std::vector<RecurrenceRule>& rules,
                                                TimeReader& times) {
  auto details = std::make_shared<EventDetails>();
  // Key "work" and UID "abc" give "work/abc". Overrides go through here with the same series, so
  // they share the identifier of the master's occurrences.
  details->eventIdentifier = collection.key + "/" + series.uid;
  details->calendarItemIdentifier = series.uid;
  details->title = textProperty(source.component, ICAL_SUMMARY_PROPERTY);
  details->location = textProperty(source.component, ICAL_LOCATION_PROPERTY);
  details->notes = textProperty(source.component, ICAL_DESCRIPTION_PROPERTY);
  details->url = textProperty(source.component, ICAL_URL_PROPERTY);
  details->lastModified = dateProperty(source, ICAL_LASTMODIFIED_PROPERTY, times);
  details->recurrenceRules = rules;
  details->attendees = attendeesOf(source.component);
  details->calendar = collection.info;
  return details;
}

// Lengths beyond this (some ten thousand years, past any year iCalendar
// writes) are cut to it, so that no sum below overflows.
constexpr std::int64_t maxLengthDays = 3'660'000;
// This is 316,224,000,000 seconds, about 3.2e14 milliseconds, which leaves ample room in 64 bits
// when added to an instant.
constexpr std::int64_t maxLengthSeconds = maxLengthDays * 86400;

// How long each occurrence lasts: whole days for all-day events, seconds
// otherwise.
struct Length {
  // endOf reads days for all-day starts and seconds for timed ones, never both.
  std::int64_t days = 0;
  std::chrono::seconds seconds{0};
};

// A DURATION in seconds, summed from its parts (libical's own sum is an
// int, which durations over 68 years overflow); 0 for a negative one.
std::int64_t secondsOf(const icaldurationtype& duration) {
  if (duration.is_neg) return 0;
  // Each part is widened to 64 bits before it is multiplied: 5,000 weeks are 3,024,000,000
  // seconds, already too many for a 32-bit int. One day and two hours give 86,400 + 7,200 =
  // 93,600.
  const std::int64_t total = std::int64_t{duration.weeks} * 604800 + std::int64_t{duration.days} * 86400 +
                             std::int64_t{duration.hours} * 3600 + std::int64_t{duration.minutes} * 60 +
                             std::int64_t{duration.seconds};
  return std::min(total, maxLengthSeconds);
}

// DURATION is looked for first and settles the length if present; then DTEND; with neither, an
// all-day item lasts one day and a timed one no time at all.
Length lengthOf(const Component& item, const icaltimetype& start, TimeReader& times) {
  Length length;
  if (icalproperty* p = icalcomponent_get_first_property(item.component, ICAL_DURATION_PROPERTY)) {
    const std::int64_t total = secondsOf(icalproperty_get_duration(p));
    // An all-day item takes only the full days: 36 hours are 129,600 seconds, and 129,600 / 86,400
    // gives 1 day.
    if (start.is_date) length.days = total / 86400;
    length.seconds = std::chrono::seconds(total);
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
    // DTEND is exclusive, so the difference is the length: 10 March to 12 March is 172,800
    // seconds, or 2 days. An end before the start is raised to 0.
    length.days = std::clamp<std::int64_t>((b - a) / 86400, 0, maxLengthDays);
    return length;
  }
  const auto a = times.instant(start);
  const auto b = times.instant(end);
  // Comparing instants lets start and end lie in different time zones. If either has no instant,
  // or the end is not after the start, the length stays zero.
  if (a && b && *b > *a) {
    length.seconds =
        std::min(std::chrono::duration_cast<std::chrono::seconds>(*b - *a), std::chrono::seconds(maxLengthSeconds));
  }
  return length;
}

// All-day ends are found by moving the calendar date and then converting it, not by adding 86,400
// seconds per day, because a day on which the clocks change is shorter or longer. The cast to int
// is sound since lengthOf caps days at maxLengthDays.
std::optional<Instant> endOf(const icaltimetype& start, Instant startInstant, const Length& length, TimeReader& times) {
  if (!start.is_date) return startInstant + length.seconds;
  icaltimetype end = start;
  icaltime_adjust(&end, static_cast<int>(length.days), 0, 0, 0);
  return times.instant(end);
}

// Both ranges are half-open. For a window from 10:00 to 12:00, an event from 9:00 to 10:00 is out
// and so is one starting at 12:00. An event without length has no inside to overlap, so it counts
// if it starts at 10:00 or later, before 12:00.
bool overlaps(Instant start, Instant end, Instant windowStart, Instant windowEnd) {
  if (start >= windowEnd) return false;
  if (end > windowStart) return true;
  return start == end && start >= windowStart;
}

// The window as instants, and what expanding it may still cost.
struct Window {
  Instant start;
  Instant end;
  // A reference, so that repetitions spent on one series are gone for the next one expanded with
  // the same object.
  Expansion& expansion;
};

// Counts a series whose occurrences a cap cut short.
void cutShort(const Series& series, Expansion& expansion) {
  if (expansion.seriesCut++ == 0) expansion.firstSeriesCut = series.uid;
}

// The master's own starts: DTSTART, the rules' and the RDATEs', in order,
// each once, none at or after the window's end. An RRULE line repeated
// runs once; a rule stops at the caps of the window's expansion, and once
// it has `enough` starts in the window (more than the series keeps);
// `cut` tells whether one stopped so.
std::vector<icaltimetype> startsOf(const Series& series, const icaltimetype& dtstart, Window& window, TimeReader& times,
                                   std::size_t enough, bool& cut) {
  const Component& master = *series.master;
  std::vector<std::pair<Instant, icaltimetype>> found;
  // Returns the instant even when the start is too late to be stored, because the rule loop uses
  // it to decide when to stop.
  auto add = [&](icaltimetype t) {
    const auto at = times.instant(t);
    if (at && *at < window.end) found.emplace_back(*at, t);
    return at;
  };
  add(dtstart);
  std::set<std::string> rules;
  std::int64_t repetitions = 0;
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_RRULE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_RRULE_PROPERTY)) {
    const char* rule = icalproperty_get_value_as_string(p);
    // Lines are compared by their text; the set's insert fails for one seen before.
    if (rule == nullptr || !rules.insert(rule).second) continue;
    icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(p), dtstart);
    if (it == nullptr) continue;
    // The count of repetitions spans all rules of the series, while inWindow begins again for each
    // rule. Leave this loop only by break, so that the iterator is freed below it.
    for (std::size_t inWindow = 0;;) {
      if (repetitions == Expansion::maxRepetitionsPerSeries || window.expansion.repetitionsLeft == 0 ||
          inWindow == enough) {
        cut = true;
        break;
      }
      icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      // Starts before the window are charged too, since the iterator begins at DTSTART and has to
      // step through them.
      ++repetitions;
      --window.expansion.repetitionsLeft;
      // Each generated start takes DTSTART's zone and date flag, so that it is converted to an
      // instant the same way as DTSTART.
      next.zone = dtstart.zone;
      next.is_date = dtstart.is_date;
      const auto at = add(next);
      // The iterator yields starts in ascending order, so nothing after this one can fall in the
      // window.
      if (!at || *at >= window.end) break;
      if (*at >= window.start) ++inWindow;
    }
    icalrecur_iterator_free(it);
  }
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_RDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(p);
    // An RDATE holds either a time or a period; a null time means the latter, whose start is
    // taken.
    const icaltimetype t = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    if (!icaltime_is_null_time(t)) add(withZone(t, p, master.calendar));
  }
  // The duplicate check below compares neighbours only and so needs sorted input. Stability keeps
  // DTSTART, added first, ahead of a rule's start at the same instant: a weekly rule that yields
  // DTSTART again leaves one entry, the original.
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
      // The date is packed into one number: 5 March 2024 becomes 20240305.
      days_.insert(t.year * 10000 + t.month * 100 + t.day);
    } else if (const auto at = times.instant(t)) {
      instants_.insert(*at);
    }
  }
  // Instants match across zones, so an EXDATE in UTC removes a start written in local time. Days
  // are compared with the date as written in the start's own zone.
  bool excludes(const icaltimetype& t, Instant at) const {
    return instants_.count(at) != 0 || days_.count(t.year * 10000 + t.month * 100 + t.day) != 0;
  }
  std::size_t size() const { return instants_.size() + days_.size(); }

 private:
  std::set<Instant> instants_;
  std::set<int> days_;
};

// Keeps one occurrence that overlaps the window, as Dates; one that no
// Date holds is counted and left out. False once the window is full.
bool keep(const std::shared_ptr<const EventDetails>& details, const Series& series, Instant start, Instant end,
          bool allDay, Window& window, std::vector<CalendarEvent>& out) {
  Expansion& expansion = window.expansion;
  // Checked before adding, so a window holding exactly the cap is not marked full until one more
  // occurrence arrives. out also holds what earlier series appended.
  if (out.size() >= Expansion::maxOccurrencesPerWindow) {
    expansion.full = true;
    return false;
  }
  const auto from = dateOf(start);
  const auto to = dateOf(end);
  if (!from || !to) {
    if (expansion.outOfRange++ == 0) expansion.firstOutOfRange = series.uid;
    // True, because an occurrence outside Date's range does not stop the ones after it.
    return true;
  }
  out.push_back(CalendarEvent{details, *from, *to, allDay});
  return true;
}

void appendMaster(const Series& series, const Collection& collection, Window& window, TimeReader& times,
                  std::vector<CalendarEvent>& out) {
  const Component& master = *series.master;
  const icaltimetype dtstart = timeProperty(master.component, ICAL_DTSTART_PROPERTY, master.calendar);
  if (icaltime_is_null_time(dtstart)) return;
  Exclusions excluded;
  for (icalproperty* p = icalcomponent_get_first_property(master.component, ICAL_EXDATE_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(master.component, ICAL_EXDATE_PROPERTY)) {
    excluded.add(withZone(icalproperty_get_exdate(p), p, master.calendar), times);
  }
  // Each override removes the start it replaces, even if its new time lies outside the window or
  // it is cancelled; otherwise the occurrence would still show at its old time.
  for (const Component& item : series.overrides) {
    excluded.add(timeProperty(item.component, ICAL_RECURRENCEID_PROPERTY, item.calendar), times);
  }
  const Length length = lengthOf(master, dtstart, times);
  bool cut = false;
  // Exclusions are allowed for in advance. With three excluded instants a rule may yield 10,004
  // starts in the window; if all three are hit, 10,001 remain, one above the cap, and the loop
  // below can tell that the series was cut.
  const std::vector<icaltimetype> starts =
      startsOf(series, dtstart, window, times, Expansion::maxOccurrencesPerSeries + excluded.size() + 1, cut);
  std::shared_ptr<const EventDetails> details;
  std::size_t kept = 0;
  for (const icaltimetype& start : starts) {
    const auto at = times.instant(start);
    if (!at || excluded.excludes(start, *at)) continue;
    const auto end = endOf(start, *at, length, times);
    // The starts reach back to DTSTART; those that ended before the window are dropped here, while
    // one that began earlier and still runs is kept.
    if (!end || !overlaps(*at, *end, window.start, window.end)) continue;
    if (kept == Expansion::maxOccurrencesPerSeries) {
      cut = true;
      break;
    }
    // Built at the first occurrence that needs it, so a series with none in the window costs no
    // details.
    if (!details) details = detailsFrom(master, series, collection, rulesOf(master.component), times);
    // A full window ends the series without counting it as cut short; expansion.full reports that
    // case.
    if (!keep(details, series, *at, *end, start.is_date, window, out)) return;
    ++kept;
  }
  if (cut) cutShort(series, window.expansion);
}

void appendOverride(const Component& item, const Series& series, const Collection& collection, Window& window,
                    TimeReader& times, std::vector<CalendarEvent>& out) {
  // Adding nothing is enough: appendMaster has already excluded the start named by the
  // RECURRENCE-ID.
  if (icalcomponent_get_status(item.component) == ICAL_STATUS_CANCELLED) return;
  icaltimetype start = timeProperty(item.component, ICAL_DTSTART_PROPERTY, item.calendar);
  // An override without its own DTSTART stays at the time it replaces and changes only the
  // details.
  if (icaltime_is_null_time(start)) start = timeProperty(item.component, ICAL_RECURRENCEID_PROPERTY, item.calendar);
  const auto at = times.instant(start);
  if (!at) return;
  const auto end = endOf(start, *at, lengthOf(item, start, times), times);
  if (!end || !overlaps(*at, *end, window.start, window.end)) return;
  // The rules come from the master, so a changed occurrence still shows how its series repeats.
  const std::vector<RecurrenceRule> rules =
      series.master ? rulesOf(series.master->component) : std::vector<RecurrenceRule>{};
  keep(detailsFrom(item, series, collection, rules, times), series, *at, *end, start.is_date, window, out);
}

// A TZID ICU knows by that name; the due date's components then keep it.
bool knownToICU(const char* tzid) {
  // ICU answers an unknown name with its "unknown" zone instead of null, hence the comparison of
  // IDs below. The caller owns the returned zone.
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(tzid)));
  if (!zone) return false;
  icu::UnicodeString id;
  icu::UnicodeString unknown;
  zone->getID(id);
  icu::TimeZone::getUnknown().getID(unknown);
  return id != unknown;
}

// Returns calendar fields, not an instant, so a due date without a time stays a plain date. A time
// in UTC or in a zone ICU knows keeps its written fields; one with only a VTIMEZONE is converted
// to UTC; a floating one gets no zone name.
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
        // Setting the zone only labels the time; the conversion shifts it. At two hours ahead of
        // UTC, 01:00 on 5 March becomes 23:00 on 4 March, so the fields must be read after this
        // step.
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
                       Expansion& expansion, std::vector<CalendarEvent>& out) {
  Window window{instantOf(start), instantOf(end), expansion};
  if (series.master) appendMaster(series, collection, window, times, out);
  for (const Component& item : series.overrides) {
    // The master or an earlier override may have filled the window.
    if (expansion.full) return;
    appendOverride(item, series, collection, window, times, out);
  }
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
  // Either sign is enough, so a completed reminder may have no completion date.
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
  // The length check also keeps the loop within the eight slots of digits.
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hexDigit(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  auto component = [&](int index) {
    // A short digit stands for itself doubled: 8 gives 8 * 17 = 136, the same as "88" with 8 * 16
    // + 8.
    const int value = text.size() == 3 ? digits[index] * 17 : digits[2 * index] * 16 + digits[2 * index + 1];
    return value / 255.0;
  };
  // Alpha digits must be valid but are not used: "#3366CC80" gives 0.2, 0.4 and 0.8.
  return Color{component(0), component(1), component(2)};
}

}  // namespace sorvenix::calendar::ics
