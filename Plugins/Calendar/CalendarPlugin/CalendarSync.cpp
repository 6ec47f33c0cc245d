// Reading the store into a Snapshot and the items to publish.
#include "CalendarPlugin/CalendarPlugin.hpp"

#include "CalendarPlugin/UserCalendar.hpp"
#include "CalendarSearch/CalendarMath.hpp"
#include "Platform/Dispatch/BlockingScope.hpp"

#include <unicode/calendar.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <charconv>
#include <map>
#include <set>

namespace sorvenix::calendar {

// What one sync gathers: readEvents() and readReminders() add to it, then sync() moves the
// snapshot out and hands the items to the host. It belongs to a single sync, so it needs no lock.
struct CalendarPlugin::Reading {
  std::vector<kit::Item> items;
  Snapshot snapshot;
  bool occurrencesCut = false;  // a cap of the read left occurrences out
};

namespace {

using detail::fromUDate;
using detail::toUDate;

double epochSeconds(Date date) { return secondsSince1970(date); }

std::optional<double> epochSeconds(const std::optional<Date>& date) {
  if (!date) return std::nullopt;
  return epochSeconds(*date);
}

// date plus years, by the calendar; nothing when ICU cannot compute it.
std::optional<Date> addingYears(icu::Calendar& calendar, Date date, std::int64_t years) {
  // ICU calls do nothing once status holds a failure, so the one check at the end covers all
  // three. The calendar is set anew on each call, so it can be shared between calls. A day the
  // target year lacks is pulled back: 29 February 2024 plus 1 gives 28 February 2025.
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(toUDate(date), status);
  calendar.add(UCAL_YEAR, static_cast<int32_t>(years), status);
  const UDate result = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(result);
}

// The instant a reminder's due components name: in their own time zone,
// else the user's; a day without a time of day is its first instant.
std::optional<Date> dueDate(const std::optional<DateComponents>& components, const icu::Calendar& user) {
  if (!components) return std::nullopt;
  // A clone, because the zone and fields set below would otherwise stay in the calendar shared by
  // all reminders of the read.
  std::unique_ptr<icu::Calendar> calendar(user.clone());
  if (!calendar) return std::nullopt;
  if (components->timeZone) {
    // The calendar takes ownership of the zone. For an ID it doesn't know, ICU returns a zone that
    // counts as GMT, not null.
    calendar->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*components->timeZone)));
  }
  UErrorCode status = U_ZERO_ERROR;
  // The clone carries the fields of its current time; without clearing, its milliseconds would
  // stay in the result, as set() doesn't touch them.
  calendar->clear();
  // ICU counts months from 0: 5 March 2024 without a time becomes (2024, 2, 5, 0, 0, 0). Minute
  // and second count only when there is an hour.
  calendar->set(components->year, components->month - 1, components->day, components->hour.value_or(0),
                components->hour ? components->minute : 0, components->hour ? components->second : 0);
  const UDate millis = calendar->getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return fromUDate(millis);
}

std::optional<std::string> titleOf(const std::optional<CalendarInfo>& calendar) {
  if (!calendar) return std::nullopt;
  return calendar->title;
}

// Points into the vector of events it was made from, which must outlive it and not change
// meanwhile; the key is a copy.
struct Group {
  std::string key;
  std::vector<const CalendarEvent*> occurrences;
};

// Events without an event identifier are grouped by their item identifier. The view points into
// the event's details, which must not be null.
std::string_view groupKey(const CalendarEvent& event) {
  const EventDetails& details = *event.details;
  return details.eventIdentifier ? *details.eventIdentifier : details.calendarItemIdentifier;
}

// Groups by key in order of first appearance. An occurrence that two
// adjacent windows both returned (it was under way at their border, as an
// event in progress now is) is kept once, so it does not look like a
// series. The keys are read in place, in the events' details.
std::vector<Group> grouped(const std::vector<CalendarEvent>& events) {
  std::vector<Group> groups;
  std::map<std::string_view, std::size_t> index;
  std::set<std::pair<std::string_view, Date>> seen;
  for (const CalendarEvent& event : events) {
    const std::string_view key = groupKey(event);
    if (!seen.emplace(key, event.start).second) continue;
    // groups.size() is the place a new group would get; for a known key, emplace leaves the old
    // place alone. Keys a, b, a give the places 0, 1, 0, so the third event joins the first group.
    const auto [at, added] = index.emplace(key, groups.size());
    if (added) groups.push_back({std::string(key), {}});
    groups[at->second].occurrences.push_back(&event);
  }
  return groups;
}

// The next occurrence that has not ended, else the latest one.
const CalendarEvent& representative(const Group& group, Date now) {
  // An occurrence under way still counts as upcoming. With occurrences on Monday, Wednesday and
  // Friday, Tuesday gives Wednesday's; the Saturday after gives Friday's.
  const CalendarEvent* upcoming = nullptr;
  const CalendarEvent* latest = nullptr;
  for (const CalendarEvent* event : group.occurrences) {
    if (event->end >= now && (upcoming == nullptr || event->start < upcoming->start)) upcoming = event;
    if (latest == nullptr || event->start > latest->start) latest = event;
  }
  // latest can't be null: grouped() makes a group only together with its first occurrence.
  return upcoming != nullptr ? *upcoming : *latest;
}

}  // namespace

std::string CalendarPlugin::occurrenceKey(const std::string& id, Date start) {
  char buffer[64];
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, epochSeconds(start), std::chars_format::fixed);
  std::string number(buffer, error == std::errc() ? end : buffer);
  if (number.find('.') == std::string::npos) number += ".0";
  return id + "@" + number;
}

std::string CalendarPlugin::percentEncoded(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t begin = i;
    UChar32 c;
    // Moves i past one whole character and makes c negative for malformed UTF-8; the whole text is
    // then returned untouched, not the part encoded so far.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, text.size(), c);
    if (c < 0) return std::string(text);
    const int32_t category = U_GET_GC_MASK(c);
    if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0) {
      out.append(text.substr(begin, i - begin));
      continue;
    }
    // Each byte of the character is written by itself: "a-b" becomes "a%2Db", and the three bytes
    // of "€" become "%E2%82%AC".
    for (std::size_t b = begin; b < i; ++b) {
      const auto byte = static_cast<unsigned char>(text[b]);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

void CalendarPlugin::sync() {
  kit::SorvenixHost* host = currentHost();
  if (host == nullptr) return;
  // Deferred, so that only the wait for another sync lies inside the BlockingScope, not this
  // sync's own work.
  std::unique_lock serial(syncing_, std::defer_lock);
  {
    platform::blocking_detail::BlockingScope waiting;
    serial.lock();
  }
  CalendarSettings settings;
  std::optional<EventPresenter> presenter;
  {
    // Read only once syncing_ is held, so a sync that had to wait uses the newest settings. The
    // presenter is copied because formatting happens outside lock_ and changes the presenter's
    // calendar.
    std::lock_guard guard(lock_);
    settings = settings_;
    presenter.emplace(presenter_);
  }
  Reading reading;
  const Date now = clock_.now();
  // Without access nothing is read, yet the empty result still replaces the last snapshot, so
  // events that became unreadable vanish from the answers.
  if (store_->authorizationStatus(Entity::event) == AuthorizationStatus::fullAccess) {
    readEvents(reading, settings.pastYears, now, *presenter);
  }
  if (settings.includeReminders && store_->authorizationStatus(Entity::reminder) == AuthorizationStatus::fullAccess) {
    readReminders(reading, now, *presenter);
  }
  reading.snapshot.read = true;
  // Kept for the log line, as the snapshot is moved away below.
  const std::int64_t events = reading.snapshot.events;
  const std::int64_t reminders = reading.snapshot.reminders;
  {
    auto fresh = std::make_shared<const Snapshot>(std::move(reading.snapshot));
    std::lock_guard guard(lock_);
    // Swapped in before the items are published: a host that asks at once for the text of a new
    // item must find it in the snapshot.
    snapshot_ = std::move(fresh);
  }
  host->items(reading.items, {}, true);
  if (reading.occurrencesCut) {
    host->log("more than " + std::to_string(maxOccurrencesPerRead) + " occurrences, or " +
                  std::to_string(maxOccurrenceBytesPerRead >> 20) +
                  " MiB of their lines, in one read: the rest are left out",
              "error");
  }
  host->log("read " + std::to_string(events) + " events, " + std::to_string(reminders) + " reminders", "info");
  publishStatus();
}

void CalendarPlugin::readEvents(Reading& reading, std::int64_t pastYears, Date now, const EventPresenter& presenter) {
  const std::unique_ptr<icu::Calendar> calendar = userCalendar();
  if (!calendar) return;
  // With pastYears 2 the read runs from two years ago to a year ahead, in three windows. With -1
  // both ends fall on the same instant and the loop never runs.
  const std::optional<Date> from = addingYears(*calendar, now, -pastYears);
  const std::optional<Date> to = addingYears(*calendar, now, 1);
  if (!from || !to) return;
  std::vector<CalendarEvent> events;
  for (Date cursor = *from; cursor < *to && !reading.occurrencesCut;) {
    std::optional<Date> windowEnd = addingYears(*calendar, cursor, 1);
    // A window that doesn't advance would keep the loop running forever.
    if (!windowEnd || *windowEnd <= cursor) break;
    windowEnd = std::min(*windowEnd, *to);
    std::vector<CalendarEvent> window = store_->events(cursor, *windowEnd);
    // events never grows past the cap, so this can't wrap below zero. With 99,500 kept there is
    // room for 500, and a window of 700 loses its last 200.
    const std::size_t room = maxOccurrencesPerRead - events.size();
    if (window.size() > room) {
      window.erase(window.begin() + static_cast<std::ptrdiff_t>(room), window.end());
      reading.occurrencesCut = true;
    }
    events.insert(events.end(), std::make_move_iterator(window.begin()), std::make_move_iterator(window.end()));
    cursor = *windowEnd;
  }
  Snapshot& out = reading.snapshot;
  // What is made for each occurrence, one by one: its entry's id, and for a
  // repeating event its key and line.
  std::size_t occurrenceBytes = 0;
  for (const Group& group : grouped(events)) {
    // The break at the byte cap below leaves just the inner loop; this check then ends the outer
    // one, so no further group gets an item.
    if (occurrenceBytes > maxOccurrenceBytesPerRead) break;
    const CalendarEvent& first = representative(group, now);
    const EventDetails& details = *first.details;
    // A yearly event may have a single occurrence in the range; its rules still mark it as
    // repeating.
    const bool repeats = group.occurrences.size() > 1 || !details.recurrenceRules.empty();
    // The prefix keeps events apart from reminders, which use "r:", should both have the same
    // identifier.
    const std::string id = "e:" + group.key;
    reading.items.push_back(kit::Item{id, "event", details.title.value_or(""), presenter.subtitle(first, repeats),
                                      epochSeconds(details.lastModified),
                                      "ical://ekevent/" + percentEncoded(group.key) + "?method=show&options=more"});
    out.texts[id] = presenter.text(first, repeats);
    out.previews[id] = presenter.preview(first, repeats);
    ++out.events;
    // An occurrence with the same details object as the one before copies the last entry with a
    // new start, rather than building it from the texts again. Being null at the start of each
    // group, it ensures that the entry copied carries this group's id.
    const EventDetails* folded = nullptr;  // the details of the last entry made
    for (const CalendarEvent* event : group.occurrences) {
      std::string key = repeats ? occurrenceKey(id, event->start) : std::string();
      std::string line = repeats ? presenter.subtitle(*event, true) : std::string();
      occurrenceBytes += id.size() + key.size() + line.size();
      // Checked before anything is stored, so the occurrence that passes the cap is left out,
      // while its group's item, text and preview stay.
      if (occurrenceBytes > maxOccurrenceBytesPerRead) {
        reading.occurrencesCut = true;
        break;
      }
      if (event->details.get() == folded) {
        out.searchable.push_back(out.searchable.back().withStart(event->start));
      } else {
        const EventDetails& texts = *event->details;
        out.searchable.emplace_back(
            id, event->start,
            std::vector<std::optional<std::string>>{texts.title, texts.location, texts.notes, titleOf(texts.calendar)});
        folded = event->details.get();
      }
      // Moved last, as the byte count above needs the sizes of both. A one-off event needs no
      // line, since its item's subtitle already tells its time.
      if (repeats) out.occurrenceLines[std::move(key)] = std::move(line);
    }
  }
}

void CalendarPlugin::readReminders(Reading& reading, Date now, const EventPresenter& presenter) {
  const std::unique_ptr<icu::Calendar> calendar = userCalendar();
  if (!calendar) return;
  // Bounds only the completed reminders, whatever pastYears says; incomplete ones are read
  // whatever their age.
  const std::optional<Date> yearAgo = addingYears(*calendar, now, -1);
  if (!yearAgo) return;
  const std::vector<Reminder> incomplete = store_->incompleteReminders();
  const std::vector<Reminder> completed = store_->completedReminders(*yearAgo);
  Snapshot& out = reading.snapshot;
  for (const std::vector<Reminder>* list : {&incomplete, &completed}) {
    for (const Reminder& reminder : *list) {
      const std::optional<Date> due = dueDate(reminder.dueDateComponents, *calendar);
      const std::string id = "r:" + reminder.calendarItemIdentifier;
      reading.items.push_back(
          kit::Item{id, "reminder", reminder.title.value_or(""), presenter.subtitle(reminder, due),
                    epochSeconds(reminder.lastModified),
                    "x-apple-reminderkit://REMCDReminder/" + percentEncoded(reminder.calendarItemIdentifier)});
      out.texts[id] = presenter.text(reminder, due);
      out.previews[id] = presenter.preview(reminder, due);
      out.searchable.emplace_back(
          id, due ? due : reminder.completionDate,
          std::vector<std::optional<std::string>>{reminder.title, reminder.notes, titleOf(reminder.calendar)});
    }
  }
  out.reminders = static_cast<std::int64_t>(incomplete.size() + completed.size());
}

}  // namespace sorvenix::calendar
