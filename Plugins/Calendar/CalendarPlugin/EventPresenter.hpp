// EventPresenter: the words the calendar plug-in shows for an event or a
// reminder: the one-line subtitle of an item and of an occurrence, the
// plain text of an item, its preview page, and the pieces they are made
// of (date ranges, recurrence rules, notes without separator lines, the
// calendar's colour).
//
// Dates are formatted in the presenter's locale from the templates
// "EEE MMM d yyyy HH:mm" (dates), "EEE MMM d yyyy" (days) and "HH:mm"
// (times), in ICU's default time zone as it was when the presenter was
// made; "the same day" is decided in that zone too. Texts for the user go
// through the kit's L.
//
// Threads: ICU formatters change inside while they format, so one
// presenter is used by one thread at a time. A copy has formatters of its
// own: each sync works on its own copy.
#pragma once

#include "Calendars/EventStore.hpp"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::calendar {

class EventPresenter {
 public:
  // Formats for the locale of language (a language code such as "de" or
  // "pt-BR"), or for ICU's default locale when there is none; language()
  // is the code given.
  explicit EventPresenter(std::optional<std::string> language = std::nullopt);
  EventPresenter(const EventPresenter& other);
  EventPresenter& operator=(const EventPresenter& other);
  ~EventPresenter();

  const std::optional<std::string>& language() const { return language_; }

  // When, place and calendar, joined by " · "; "↻ " before the when of a
  // repeating event.
  std::string subtitle(const CalendarEvent& event, bool repeats) const;
  // The range of the event: start and end (an all-day event's last day).
  std::string when(const CalendarEvent& event) const;
  std::string text(const CalendarEvent& event, bool repeats) const;
  // Preview HTML with its content marker (plugin-kit-preview).
  std::string preview(const CalendarEvent& event, bool repeats) const;

  std::string subtitle(const Reminder& reminder, std::optional<Date> due) const;
  std::string text(const Reminder& reminder, std::optional<Date> due) const;
  std::string preview(const Reminder& reminder, std::optional<Date> due) const;

  // "Every week", "Every 2 months", ...; "Yes" for other frequencies.
  static std::string describe(const RecurrenceRule& rule);
  // Notes as plain text without separator lines: lines of at least 8
  // characters made only of "-:~=_*" and white space.
  static std::string tidy(std::string_view notes);
  // "#RRGGBB", components rounded half away from zero; nothing for none.
  static std::optional<std::string> hex(const std::optional<Color>& color);

 private:
  std::string dates(Date date) const;
  std::string days(Date date) const;
  std::string times(Date date) const;
  std::string range(const CalendarEvent& event) const;
  bool sameDay(Date a, Date b) const;
  std::string dueText(const Reminder& reminder, Date due) const;

  std::optional<std::string> language_;
  std::unique_ptr<icu::SimpleDateFormat> dates_;
  std::unique_ptr<icu::SimpleDateFormat> days_;
  std::unique_ptr<icu::SimpleDateFormat> times_;
  std::unique_ptr<icu::Calendar> calendar_;  // for sameDay
};

}  // namespace sorvenix::calendar
