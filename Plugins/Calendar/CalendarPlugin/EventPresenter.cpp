/*
 * Turns events and reminders into what the host shows: one-line subtitles, plain texts of several
 * lines and preview pages. The constructor makes three date formatters and a calendar for one
 * language and the time zone of that moment, and the other methods build their lines from these,
 * leaving out absent parts. sameDay() moves the calendar's time although it is const, so two
 * threads must not share an object; each sync works on its own copy. A formatter or calendar ICU
 * can't make is left null, which changes the text but doesn't stop it.
 */
#include "CalendarPlugin/EventPresenter.hpp"

#include "CalendarPlugin/UserCalendar.hpp"
#include "CalendarSearch/CalendarMath.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-kit/plugin/PluginText.hpp"
#include "plugin-kit/preview/Preview.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"

#include <boost/url/parse.hpp>
#include <unicode/dtptngen.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdio>

namespace sorvenix::calendar {

namespace {

using kit::L;

constexpr std::string_view separator = " · ";

using detail::toUDate;

double seconds(Date date) { return secondsSince1970(date); }

// No language means ICU's default locale. A text that isn't a well-formed language tag is tried as
// an ICU locale name instead.
icu::Locale localeOf(const std::optional<std::string>& language) {
  if (!language) return icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(*language, status);
  if (U_FAILURE(status) || locale.isBogus()) return icu::Locale(language->c_str());
  return locale;
}

// The skeleton only names the fields wanted; the generator finds the locale's own order and
// punctuation for them, such as the day before the month in German. "HH" asks for the 24-hour
// clock whatever the locale prefers.
std::unique_ptr<icu::SimpleDateFormat> formatter(icu::DateTimePatternGenerator* generator, const icu::Locale& locale,
                                                 const char* skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString pattern = skeleton;
  if (generator != nullptr) {
    const icu::UnicodeString best = generator->getBestPattern(skeleton, status);
    if (U_SUCCESS(status)) pattern = best;
    // Cleared, because an ICU constructor given a failed status would fail too, and the skeleton
    // couldn't serve as the pattern.
    status = U_ZERO_ERROR;
  }
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return nullptr;
  return format;
}

// clone() may return a base class pointer, hence the cast; the caller owns the copy. A null
// original gives a null copy.
template <class T>
std::unique_ptr<T> cloned(const std::unique_ptr<T>& original) {
  if (!original) return nullptr;
  return std::unique_ptr<T>(static_cast<T*>(original->clone()));
}

std::string format(const std::unique_ptr<icu::SimpleDateFormat>& format, Date date) {
  // A missing formatter gives an empty text.
  if (!format) return {};
  icu::UnicodeString text;
  format->format(toUDate(date), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Parts without absent or empty ones, joined.
std::string joined(const std::vector<std::optional<std::string>>& parts, std::string_view glue, bool keepEmpty) {
  std::string out;
  // A flag rather than out.empty(), since a kept empty first part still needs the glue after it.
  // The parts "a", nothing, "" and "c" joined by ", " give "a, c", or "a, , c" with keepEmpty.
  bool first = true;
  for (const auto& part : parts) {
    if (!part || (!keepEmpty && part->empty())) continue;
    if (!first) out += glue;
    out += *part;
    first = false;
  }
  return out;
}

std::string trimmedWhiteSpace(std::string_view text) {
  const auto isSpace = [](unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The place of a location: its first non-empty line, or the host of a
// link written there.
std::optional<std::string> placeOf(const std::optional<std::string>& location) {
  if (!location) return std::nullopt;
  std::string_view rest = *location;
  std::optional<std::string> line;
  // Skips empty lines at the start. A line of nothing but spaces isn't empty and is taken.
  while (!rest.empty()) {
    const std::size_t newline = rest.find('\n');
    const std::string_view piece = rest.substr(0, newline);
    if (!piece.empty()) {
      line = std::string(piece);
      break;
    }
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  // Only a line that begins with exactly "http" is tried as a link; anything else is the place as
  // written.
  if (!line || line->rfind("http", 0) != 0) return line;
  // The parser accepts only a text that is a URI from end to end, so a trailing space or carriage
  // return would make it fail.
  const std::string candidate = trimmedWhiteSpace(*line);
  const auto url = boost::urls::parse_uri(candidate);
  if (url && url->has_authority() && !url->host().empty()) return std::string(url->host());
  // A line such as "http club" doesn't parse and is shown unchanged.
  return line;
}

std::optional<std::string> calendarTitle(const std::optional<CalendarInfo>& calendar) {
  if (!calendar) return std::nullopt;
  return calendar->title;
}

std::optional<Color> calendarColor(const std::optional<CalendarInfo>& calendar) {
  if (!calendar) return std::nullopt;
  return calendar->color;
}

std::string withoutMailto(std::string text) {
  // Removes each "mailto:" (7 characters) wherever it stands. The search starts again from the
  // front, so one formed by joining the pieces around an erased one goes too.
  for (std::size_t at; (at = text.find("mailto:")) != std::string::npos;) text.erase(at, 7);
  return text;
}

bool isSeparatorLine(std::string_view line) {
  // Shorter lines stay, so a "---" or "**" that someone typed is kept.
  if (platform::text::graphemeCount(line) < 8) return false;
  for (std::size_t i = 0; i < line.size();) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(line.data()), i, line.size(), c);
    // Malformed UTF-8 means the line isn't taken for a separator, so tidy() keeps it.
    if (c < 0) return false;
    const bool mark = c == '-' || c == ':' || c == '~' || c == '=' || c == '_' || c == '*';
    // White space counts as well, so "- - - - -" is a separator, and so is a line of eight blanks.
    if (!mark && !u_isUWhiteSpace(c)) return false;
  }
  return true;
}

std::string decimal(std::int64_t value) { return std::to_string(value); }

}  // namespace

EventPresenter::EventPresenter(std::optional<std::string> language) : language_(std::move(language)) {
  const icu::Locale locale = localeOf(language_);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  // Without a generator, formatter() uses the skeletons themselves as patterns, which is why they
  // are written with spaces and a colon, in a readable order.
  if (U_FAILURE(status)) generator.reset();
  dates_ = formatter(generator.get(), locale, "EEE MMM d yyyy HH:mm");
  days_ = formatter(generator.get(), locale, "EEE MMM d yyyy");
  times_ = formatter(generator.get(), locale, "HH:mm");
  status = U_ZERO_ERROR;
  calendar_.reset(icu::Calendar::createInstance(icu::TimeZone::createDefault(), locale, status));
  if (U_FAILURE(status)) calendar_.reset();
  // The formatters use the zone of the moment they are made, like the calendar.
  for (auto* format : {dates_.get(), days_.get(), times_.get()}) {
    // sameDay() and the formatters must agree on where a day begins, or range() could leave out a
    // date the reader needs.
    if (format != nullptr && calendar_) format->setTimeZone(calendar_->getTimeZone());
  }
}

// Clones the ICU objects instead of sharing them, so a copy can be used on another thread while
// the original is in use.
EventPresenter::EventPresenter(const EventPresenter& other)
    : language_(other.language_),
      dates_(cloned(other.dates_)),
      days_(cloned(other.days_)),
      times_(cloned(other.times_)),
      calendar_(cloned(other.calendar_)) {}

EventPresenter& EventPresenter::operator=(const EventPresenter& other) {
  if (this != &other) {
    // Everything is cloned before any member changes: if a clone throws, this object keeps its old
    // state.
    EventPresenter copy(other);
    language_ = std::move(copy.language_);
    dates_ = std::move(copy.dates_);
    days_ = std::move(copy.days_);
    times_ = std::move(copy.times_);
    calendar_ = std::move(copy.calendar_);
  }
  return *this;
}

EventPresenter::~EventPresenter() = default;

std::string EventPresenter::dates(Date date) const { return format(dates_, date); }
std::string EventPresenter::days(Date date) const { return format(days_, date); }
std::string EventPresenter::times(Date date) const { return format(times_, date); }

bool EventPresenter::sameDay(Date a, Date b) const {
  // Without a calendar no two dates count as the same day, so range() writes both out in full.
  if (!calendar_) return false;
  UErrorCode status = U_ZERO_ERROR;
  // Both dates go through the one calendar, so the fields of the first are copied into a tuple
  // before the second moves it. The year and era are compared too, as day 60 comes round each
  // year.
  auto day = [&](Date date) {
    calendar_->setTime(toUDate(date), status);
    return std::tuple{calendar_->get(UCAL_ERA, status), calendar_->get(UCAL_YEAR, status),
                      calendar_->get(UCAL_DAY_OF_YEAR, status)};
  };
  const auto first = day(a);
  const auto second = day(b);
  return U_SUCCESS(status) && first == second;
}

std::string EventPresenter::range(const CalendarEvent& event) const {
  // An event from 10:00 to 11:30 shows its date once, followed by "10:00–11:30". One that ends
  // exactly at midnight ends on the next day, so both dates are written out.
  return dates(event.start) + "\u2013" + (sameDay(event.start, event.end) ? times(event.end) : dates(event.end));
}

std::string EventPresenter::subtitle(const CalendarEvent& event, bool repeats) const {
  // An all-day event shows just its first day here, even when it lasts longer; when() gives the
  // whole span.
  const std::string when = event.allDay ? days(event.start) : range(event);
  const EventDetails& details = *event.details;
  return joined({repeats ? "\u21bb " + when : when, placeOf(details.location), calendarTitle(details.calendar)},
                separator, false);
}

std::string EventPresenter::when(const CalendarEvent& event) const {
  if (!event.allDay) return range(event);
  // An all-day event may end at the midnight after its last day; a second earlier lies within that
  // day. From 4 March 0:00 to 6 March 0:00 this gives 4 to 5 March, and to 5 March 0:00 just the
  // one day.
  const Date lastDay = event.end - std::chrono::seconds(1);
  if (sameDay(event.start, lastDay)) return days(event.start);
  return days(event.start) + " \u2013 " + days(lastDay);
}

std::string EventPresenter::text(const CalendarEvent& event, bool repeats) const {
  const EventDetails& details = *event.details;
  std::vector<std::string> names;
  for (const Participant& attendee : details.attendees) {
    // Attendees without a name are left out here, while preview() falls back to their address.
    if (attendee.name && !attendee.name->empty()) names.push_back(*attendee.name);
  }
  std::optional<std::string> with;
  if (!names.empty()) with = L("With %@", joined({names.begin(), names.end()}, ", ", false));
  std::optional<std::string> notes;
  // Notes may hold HTML, which a plain text can't show.
  if (details.notes) notes = kit::HTMLText::plain(*details.notes);
  // The location goes in with all its lines, where the subtitle has one line or the host of a
  // link.
  return joined({details.title, repeats ? L("Repeating, since %@", days(event.start)) : subtitle(event, false),
                 details.location, calendarTitle(details.calendar), with, notes, details.url},
                "\n", false);
}

std::string EventPresenter::preview(const CalendarEvent& event, bool repeats) const {
  const EventDetails& details = *event.details;
  kit::Preview page(details.title.value_or(""), when(event));
  if (repeats) {
    // Only the first rule is described. An event can repeat without any rule, when the read found
    // several occurrences of it; it then says just "Yes".
    page.field(L("Repeats"), details.recurrenceRules.empty() ? L("Yes") : describe(details.recurrenceRules.front()),
               "repeat");
  }
  page.field(L("Location"), details.location, "mappin.and.ellipse");
  page.field(L("Calendar"), calendarTitle(details.calendar), "calendar");
  std::vector<std::string> tags;
  for (const Participant& attendee : details.attendees) {
    // With neither a name nor an address the tag is an empty text, so the tags still match the
    // attendees in number.
    tags.push_back(attendee.name ? *attendee.name : withoutMailto(attendee.url.value_or("")));
  }
  // The count is added from three attendees on: two give "With", three give "With · 3".
  const std::string with = details.attendees.size() > 2
                               ? L("With") + std::string(separator) + decimal(std::int64_t(details.attendees.size()))
                               : L("With");
  page.field(with, tags, "person.2");
  page.field(L("Link"), details.url, "link");
  std::optional<std::string> notes;
  if (details.notes) notes = tidy(*details.notes);
  page.text(notes);
  kit::PreviewLook look;
  look.event = kit::PreviewLook::Event{seconds(event.start), seconds(event.end), event.allDay, std::nullopt};
  look.tint = hex(calendarColor(details.calendar));
  look.language = language_;
  page.look = look;
  return page.html();
}

std::string EventPresenter::dueText(const Reminder& reminder, Date due) const {
  // A time is shown only if the due components have an hour; otherwise due is just the first
  // instant of the day, and its "00:00" would look like a chosen time.
  const bool timed = reminder.dueDateComponents && reminder.dueDateComponents->hour;
  return timed ? dates(due) : days(due);
}

std::string EventPresenter::subtitle(const Reminder& reminder, std::optional<Date> due) const {
  // Stays absent without a due date, so that joined(), told here to keep empty parts, leaves it
  // out with its separator.
  std::optional<std::string> dueText;
  if (due) dueText = this->dueText(reminder, *due);
  std::optional<std::string> completed;
  if (reminder.completed) completed = "\u2713 " + L("Completed");
  return joined({dueText, calendarTitle(reminder.calendar), completed}, separator, true);
}

std::string EventPresenter::text(const Reminder& reminder, std::optional<Date> due) const {
  std::optional<std::string> dueText;
  if (due) dueText = dates(*due);
  std::optional<std::string> notes;
  if (reminder.notes) notes = kit::HTMLText::plain(*reminder.notes);
  return joined({reminder.title, dueText, calendarTitle(reminder.calendar), notes}, "\n", true);
}

std::string EventPresenter::preview(const Reminder& reminder, std::optional<Date> due) const {
  std::optional<std::string> subtitle;
  if (due) subtitle = dueText(reminder, *due);
  kit::Preview page(reminder.title.value_or(""), subtitle);
  page.field(L("List"), calendarTitle(reminder.calendar), "list.bullet");
  std::optional<std::string> priority;
  switch (reminder.priority) {
    case 1:
      priority = L("High");
      break;
    case 5:
      priority = L("Medium");
      break;
    case 9:
      priority = L("Low");
      break;
    default:
      // Other positive priorities are shown as numbers, so 3 gives "3"; 0 and below leave the
      // field without a value.
      if (reminder.priority >= 1) priority = decimal(reminder.priority);
      break;
  }
  page.field(L("Priority"), priority, "exclamationmark.circle");
  std::optional<std::string> completed;
  // A completed reminder without a completion date still says that it is done.
  if (reminder.completed) completed = reminder.completionDate ? dates(*reminder.completionDate) : L("Yes");
  page.field(L("Completed"), completed, "checkmark.circle");
  page.text(reminder.notes);
  kit::PreviewLook look;
  kit::PreviewLook::Event event;
  if (due) event.start = seconds(*due);
  // True as well for a reminder without due components, whose event then keeps its default start.
  event.allDay = !(reminder.dueDateComponents && reminder.dueDateComponents->hour);
  event.completed = reminder.completed;
  look.event = event;
  look.tint = hex(calendarColor(reminder.calendar));
  look.language = language_;
  page.look = look;
  return page.html();
}

std::string EventPresenter::describe(const RecurrenceRule& rule) {
  // An interval of 1 takes the wording without a number, and so do 0 and negative values; a weekly
  // rule with 2 gives "Every 2 weeks".
  const int n = rule.interval;
  switch (rule.frequency) {
    case RecurrenceRule::daily:
      return n < 2 ? L("Every day") : L("Every %d days", n);
    case RecurrenceRule::weekly:
      return n < 2 ? L("Every week") : L("Every %d weeks", n);
    case RecurrenceRule::monthly:
      return n < 2 ? L("Every month") : L("Every %d months", n);
    case RecurrenceRule::yearly:
      return n < 2 ? L("Every year") : L("Every %d years", n);
    default:
      return L("Yes");
  }
}

std::string EventPresenter::tidy(std::string_view notes) {
  const std::string plain = kit::HTMLText::plain(notes);
  std::string out;
  // Tells the first kept line from later ones, so an empty line at the very start is kept too.
  // "Agenda", "--------" and "Room 4" on three lines become "Agenda" and "Room 4" on two.
  bool first = true;
  std::string_view rest = plain;
  for (;;) {
    const std::size_t newline = rest.find('\n');
    const std::string_view line = rest.substr(0, newline);
    if (!isSeparatorLine(line)) {
      if (!first) out += '\n';
      out += line;
      first = false;
    }
    // The text after the last newline is handled before the loop ends, even if it is empty, so a
    // final newline survives.
    if (newline == std::string_view::npos) break;
    rest.remove_prefix(newline + 1);
  }
  return out;
}

std::optional<std::string> EventPresenter::hex(const std::optional<Color>& color) {
  if (!color) return std::nullopt;
  auto byte = [](double component) {
    const double scaled = std::round(component * 255.0);  // halves away from zero
    // Written as a negation so that NaN gives 0 too; converting NaN to an integer is undefined.
    if (!(scaled >= 0)) return 0L;
    // Values above 1 are held at 255: 1.2 scales to 306 and gives "FF", while 0.5 scales to 127.5,
    // rounds to 128 and gives "80".
    return static_cast<long>(std::min(scaled, 255.0));
  };
  // Room for "#", six digits and the closing zero; this suffices because byte() stays within 0 to
  // 255, two digits each.
  char out[8];
  std::snprintf(out, sizeof out, "#%02lX%02lX%02lX", byte(color->red), byte(color->green), byte(color->blue));
  return std::string(out);
}

}  // namespace sorvenix::calendar
