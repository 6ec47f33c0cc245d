// The presenter's words: subtitles and ranges in English and German with
// the zone fixed, texts, previews read back from their marker, and the
// small helpers.
#include "CalendarPlugin/EventPresenter.hpp"

#include "CalendarSearch/CalendarTestSupport.hpp"
#include "plugin-kit/preview/PreviewContent.hpp"

#include <gtest/gtest.h>

namespace sorvenix::calendar {
namespace {

using testing::instant;

// Lunch in the calendar Home, with what `more` adds to its details.
CalendarEvent event(const char* start, const char* end, bool allDay = false,
                    const std::function<void(EventDetails&)>& more = {}) {
  EventDetails details;
  details.calendarItemIdentifier = "x";
  details.title = "Lunch";
  details.calendar = CalendarInfo{"Home", Color{1, 0, 0}};
  // Runs after the defaults, so a test can replace them as well as add to them, and before the
  // details become const and shared, after which they can no longer be changed.
  if (more) more(details);
  return CalendarEvent{std::make_shared<const EventDetails>(std::move(details)), instant(start), instant(end), allDay};
}

kit::PreviewContent contentOf(const std::string& page) {
  const auto content = kit::PreviewContent::fromPage(page);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value. The
  // empty content returned on failure keeps the caller from reading an empty optional; its own
  // checks then fail too.
  EXPECT_TRUE(content.has_value());
  return content.value_or(kit::PreviewContent{});
}

TEST(EventPresenter, SubtitlesAndRanges) {
  struct Case {
    const char* language;
    CalendarEvent event;
    bool repeats;
    const char* subtitle;
    const char* when;
  };
  const CalendarEvent timed = event("2024-03-19T10:00+01:00", "2024-03-19T11:00+01:00");
  const CalendarEvent overnight = event("2024-03-19T22:00+01:00", "2024-03-20T07:00+01:00");
  // The end of an all-day event is exclusive: midnight on the 20th still means the 19th alone, and
  // midnight on the 22nd makes the 21st the last day shown.
  const CalendarEvent oneDay = event("2024-03-19T00:00+01:00", "2024-03-20T00:00+01:00", true);
  const CalendarEvent threeDays = event("2024-03-19T00:00+01:00", "2024-03-22T00:00+01:00", true);
  // subtitle() names just the first day of an all-day event, while when() gives the whole range.
  // The repeat mark belongs to subtitle(); when() is not told about repetition. A timed event that
  // crosses midnight writes the date again before its end time.
  const Case cases[] = {
      {"en", timed, false, "Tue, Mar 19, 2024, 10:00–11:00 · Home", "Tue, Mar 19, 2024, 10:00–11:00"},
      {"en", overnight, false, "Tue, Mar 19, 2024, 22:00–Wed, Mar 20, 2024, 07:00 · Home",
       "Tue, Mar 19, 2024, 22:00–Wed, Mar 20, 2024, 07:00"},
      {"en", oneDay, false, "Tue, Mar 19, 2024 · Home", "Tue, Mar 19, 2024"},
      {"en", threeDays, false, "Tue, Mar 19, 2024 · Home", "Tue, Mar 19, 2024 – Thu, Mar 21, 2024"},
      {"en", timed, true, "↻ Tue, Mar 19, 2024, 10:00–11:00 · Home", "Tue, Mar 19, 2024, 10:00–11:00"},
      {"de", timed, false, "Di., 19. März 2024, 10:00–11:00 · Home", "Di., 19. März 2024, 10:00–11:00"},
      {"de", threeDays, true, "↻ Di., 19. März 2024 · Home", "Di., 19. März 2024 – Do., 21. März 2024"},
  };
  for (const Case& c : cases) {
    const EventPresenter presenter(c.language);
    EXPECT_EQ(presenter.subtitle(c.event, c.repeats), c.subtitle) << c.language;
    EXPECT_EQ(presenter.when(c.event), c.when) << c.language;
  }
}

TEST(EventPresenter, PlaceIsTheFirstLineOrTheLinksHost) {
  const EventPresenter presenter("en");
  struct Case {
    const char* location;
    const char* subtitle;
  };
  // Empty lines before the place are skipped, and a link is cut down to its host, without path or
  // query. Starting with "http" is not enough to count as a link. A location made of line breaks
  // alone drops out together with its separator, so no double dot is left.
  const Case cases[] = {
      {"\nCafé Central\nHerrengasse 14", "Tue, Mar 19, 2024, 10:00–11:00 · Café Central · Home"},
      {"https://meet.example.org/abc?x=1\nDial-in", "Tue, Mar 19, 2024, 10:00–11:00 · meet.example.org · Home"},
      {"http is not a link", "Tue, Mar 19, 2024, 10:00–11:00 · http is not a link · Home"},
      {"\n\n", "Tue, Mar 19, 2024, 10:00–11:00 · Home"},
  };
  for (const Case& c : cases) {
    const CalendarEvent e = event("2024-03-19T10:00+01:00", "2024-03-19T11:00+01:00", false,
                                  [&](EventDetails& details) { details.location = c.location; });
    EXPECT_EQ(presenter.subtitle(e, false), c.subtitle) << c.location;
  }
}

TEST(EventPresenter, TextOfAnEvent) {
  const EventPresenter presenter("en");
  const CalendarEvent e = event("2024-03-19T10:00+01:00", "2024-03-19T11:00+01:00", false, [](EventDetails& details) {
    details.location = "Room 4";
    details.notes = "<p>Bring <b>slides</b></p>";
    details.url = "https://example.org/lunch";
    details.attendees = {
        {"Ana", "mailto:ana@example.org"}, {std::nullopt, "mailto:bo@example.org"}, {"Cy", std::nullopt}};
  });
  // The subtitle's short place is followed by the location on a line of its own. Notes lose their
  // HTML tags. Bo has an address but no name and is left out of the "With" line, unlike in the
  // preview, where the address stands in.
  EXPECT_EQ(presenter.text(e, false),
            "Lunch\nTue, Mar 19, 2024, 10:00–11:00 · Room 4 · Home\nRoom 4\nHome\nWith Ana, Cy\nBring slides\n"
            "https://example.org/lunch");
  // The first 36 bytes end just before the year: 6 for "Lunch" and its line break, 30 for the
  // words up to "19, ". For a repeating event the date is given as the start of the series.
  EXPECT_EQ(presenter.text(e, true).substr(0, 36), "Lunch\nRepeating, since Tue, Mar 19, ");
}

TEST(EventPresenter, PreviewOfARepeatingEvent) {
  const EventPresenter presenter("de");
  const CalendarEvent e = event("2024-03-19T10:00+01:00", "2024-03-19T11:00+01:00", false, [](EventDetails& details) {
    details.location = "Room 4";
    details.notes = "Agenda\n--------------------\n--\nEnd";
    details.recurrenceRules = {{RecurrenceRule::weekly, 2}};
    details.attendees = {
        {"Ana", "mailto:ana@example.org"}, {std::nullopt, "mailto:bo@example.org"}, {"Cy", std::nullopt}};
  });
  const kit::PreviewContent content = contentOf(presenter.preview(e, true));
  EXPECT_EQ(content.title, "Lunch");
  EXPECT_EQ(content.subtitle, "Di., 19. März 2024, 10:00–11:00");
  // The order matters to the index checks below: repetition, place, calendar, attendees. The
  // labels are English although the presenter's language is German; the dates and the look's
  // language follow "de".
  ASSERT_EQ(content.fields.size(), 4u);
  EXPECT_EQ(content.fields[0].label, "Repeats");
  EXPECT_EQ(content.fields[0].value, "Every 2 weeks");
  EXPECT_EQ(content.fields[0].symbol, "repeat");
  EXPECT_EQ(content.fields[1].value, "Room 4");
  EXPECT_EQ(content.fields[2].value, "Home");
  // The count includes attendees without a name. Bo is shown by address with "mailto:" removed,
  // and Cy, who has no address, by name.
  EXPECT_EQ(content.fields[3].label, "With · 3");
  EXPECT_EQ(content.fields[3].tags, (std::vector<std::string>{"Ana", "bo@example.org", "Cy"}));
  ASSERT_EQ(content.blocks.size(), 1u);
  EXPECT_EQ(content.blocks[0].text, "Agenda\n--\nEnd");
  ASSERT_TRUE(content.look && content.look->event);
  // Seconds since 1970 in UTC: 10:00 in Berlin on 19 March is 09:00 UTC, as summer time has not
  // begun. The end is 3600 seconds later.
  EXPECT_EQ(content.look->event->start, 1710838800.0);
  EXPECT_EQ(content.look->event->end, 1710842400.0);
  EXPECT_FALSE(content.look->event->allDay);
  // An event leaves this unset, whereas a reminder sets it to true or false; the reminder test
  // below checks the other side.
  EXPECT_FALSE(content.look->event->completed.has_value());
  EXPECT_EQ(content.look->tint, "#FF0000");
  EXPECT_EQ(content.look->language, "de");
}

Reminder reminder(std::optional<int> hour) {
  Reminder r;
  r.calendarItemIdentifier = "r1";
  r.title = "Pay rent";
  // A missing hour means a due day without a time. The minute and second are 0 in both forms, so
  // the hour alone tells them apart.
  r.dueDateComponents = DateComponents{2024, 3, 22, hour, 0, 0, std::nullopt};
  r.calendar = CalendarInfo{"Errands", std::nullopt};
  return r;
}

TEST(EventPresenter, Reminders) {
  const EventPresenter presenter("en");
  const Date due = instant("2024-03-22T09:00+01:00");
  struct Case {
    Reminder reminder;
    std::optional<Date> due;
    const char* subtitle;
    bool allDay;
  };
  Reminder done = reminder(std::nullopt);
  done.completed = true;
  done.calendar->title = "";
  Reminder undated = reminder(std::nullopt);
  undated.dueDateComponents.reset();
  // Whether a reminder counts as all-day follows from its components having no hour, not from the
  // due instant: the first case is due at midnight and shows no time. Without a due date the
  // subtitle shrinks to the list's title, and the look still says all-day.
  const Case cases[] = {
      {reminder(std::nullopt), instant("2024-03-22T00:00+01:00"), "Fri, Mar 22, 2024 · Errands", true},
      {reminder(9), due, "Fri, Mar 22, 2024, 09:00 · Errands", false},
      // An empty list title stays between its separators.
      {done, instant("2024-03-22T00:00+01:00"), "Fri, Mar 22, 2024 ·  · ✓ Completed", true},
      {undated, std::nullopt, "Errands", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(presenter.subtitle(c.reminder, c.due), c.subtitle);
    const kit::PreviewContent content = contentOf(presenter.preview(c.reminder, c.due));
    ASSERT_TRUE(content.look && content.look->event);
    EXPECT_EQ(content.look->event->allDay, c.allDay) << c.subtitle;
    EXPECT_EQ(content.look->event->completed, c.reminder.completed);
  }
  // text() writes the due instant with its time even when the reminder has no hour, so midnight
  // appears as 00:00 here, where subtitle() above gives the date alone.
  EXPECT_EQ(presenter.text(reminder(std::nullopt), instant("2024-03-22T00:00+01:00")),
            "Pay rent\nFri, Mar 22, 2024, 00:00\nErrands");
}

TEST(EventPresenter, ReminderPriorityRows) {
  const EventPresenter presenter("en");
  // 1, 5 and 9 have words, and another positive number such as 3 is shown as it is. Zero and
  // negative values give no row at all.
  const std::pair<int, std::optional<std::string>> cases[] = {{1, "High"}, {5, "Medium"},     {9, "Low"},
                                                              {3, "3"},    {0, std::nullopt}, {-2, std::nullopt}};
  for (const auto& [priority, shown] : cases) {
    Reminder r = reminder(std::nullopt);
    r.priority = priority;
    const kit::PreviewContent content = contentOf(presenter.preview(r, std::nullopt));
    // Stays empty when no field is labelled "Priority", so a missing row can be compared with
    // std::nullopt in the table.
    std::optional<std::string> row;
    for (const auto& field : content.fields) {
      if (field.label == "Priority") row = field.value;
    }
    EXPECT_EQ(row, shown) << priority;
  }
}

TEST(EventPresenter, Describe) {
  // An interval of 0 reads like 1, giving "Every month" rather than "Every 0 months". A rule of
  // kind other has no unit to name, so its interval of 2 is ignored and the text is just "Yes".
  const std::pair<RecurrenceRule, const char*> cases[] = {
      {{RecurrenceRule::daily, 1}, "Every day"},     {{RecurrenceRule::daily, 3}, "Every 3 days"},
      {{RecurrenceRule::weekly, 1}, "Every week"},   {{RecurrenceRule::weekly, 2}, "Every 2 weeks"},
      {{RecurrenceRule::monthly, 0}, "Every month"}, {{RecurrenceRule::yearly, 10}, "Every 10 years"},
      {{RecurrenceRule::other, 2}, "Yes"},
  };
  for (const auto& [rule, text] : cases) EXPECT_EQ(EventPresenter::describe(rule), text);
}

TEST(EventPresenter, Tidy) {
  // A line goes, with its line break, when it is long enough and holds nothing but marks and
  // spaces. Nine characters suffice here and two do not; a single other character, like the x,
  // keeps the whole line.
  const std::pair<const char*, const char*> cases[] = {
      {"Agenda\n--------------------\nEnd", "Agenda\nEnd"},
      {"a\n--\n\nb", "a\n--\n\nb"},  // short separators and empty lines stay
      {"= = = = =\n*-*-*-*-*", ""},  // spaces count among the marks
      {"-------x", "-------x"},
      {"───────────", "───────────"},  // box drawing is not one of the marks
  };
  for (const auto& [notes, tidy] : cases) EXPECT_EQ(EventPresenter::tidy(notes), tidy) << notes;
}

TEST(EventPresenter, Hex) {
  // Components from 0 to 1 are scaled by 255 and rounded, not cut off: 0.498 gives 126.99 and so
  // 7F, and 0.002 gives 0.51 and so 01. No colour gives no text.
  const std::pair<std::optional<Color>, std::optional<std::string>> cases[] = {
      {Color{1, 0, 0}, "#FF0000"},
      {Color{0.5, 0.5, 0.5}, "#808080"},  // 127.5 rounds away from zero
      {Color{0.498, 0.002, 1}, "#7F01FF"},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [color, hex] : cases) EXPECT_EQ(EventPresenter::hex(color), hex);
}

TEST(EventPresenter, CopiesFormatOnTheirOwn) {
  const EventPresenter original("de");
  // Both presenters format after the copy is made, so a copy that lost its language or disturbed
  // the original would show up below.
  const EventPresenter copy = original;
  const CalendarEvent e = event("2024-03-19T10:00+01:00", "2024-03-19T11:00+01:00");
  EXPECT_EQ(copy.language(), "de");
  EXPECT_EQ(copy.when(e), original.when(e));
}

}  // namespace
}  // namespace sorvenix::calendar
