// The German grammar over the shared token reading (DayTokens.hpp).
#include "CalendarSearch/GermanDayDetector.hpp"

#include "CalendarSearch/DayTokens.hpp"

#include <vector>

namespace sorvenix::calendar {

namespace {

using detail::Candidate;
using detail::Kind;
using detail::Named;
using detail::Reader;
using Meaning = detail::DayMeaning;

// ICU's weekday numbers: Sunday 1 to Saturday 7.
constexpr Named weekdays[] = {{"sonntag", 1},    {"montag", 2},  {"dienstag", 3}, {"mittwoch", 4},
                              {"donnerstag", 5}, {"freitag", 6}, {"samstag", 7},  {"sonnabend", 7}};
// The values are search directions for weekdayNamed: 0 from today on, 1 after today, -1 before
// today. Words with the same value are interchangeable.
constexpr Named qualifiers[] = {{"diesen", 0},   {"nächsten", 1}, {"kommenden", 1},
                                {"letzten", -1}, {"vorigen", -1}, {"vergangenen", -1}};
constexpr Named months[] = {{"januar", 1},    {"februar", 2},   {"märz", 3},   {"april", 4},     {"mai", 5},
                            {"juni", 6},      {"juli", 7},      {"august", 8}, {"september", 9}, {"oktober", 10},
                            {"november", 11}, {"dezember", 12}, {"jan", 1},    {"feb", 2},       {"mär", 3},
                            {"apr", 4},       {"jun", 6},       {"jul", 7},    {"aug", 8},       {"sep", 9},
                            {"sept", 9},      {"okt", 10},      {"nov", 11},   {"dez", 12}};
constexpr Named dayUnits[] = {{"tag", 0}, {"tagen", 0}};
// The value is the sign that relative multiplies the count by: "vor 3 tagen" gives -1 * 3 = -3.
constexpr Named directions[] = {{"in", 1}, {"vor", -1}};

std::size_t afterDot(const Reader& r, std::size_t k) { return r.isChar(k, '.') ? k + 1 : k; }
// Lets dates accept both "15. märz" and "15.märz".
std::size_t afterSpace(const Reader& r, std::size_t k) { return r.is(k, Kind::space) ? k + 1 : k; }

// "15. märz 2025", "15.3.2025", "15.3."
void dates(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  const auto d = r.number(i, 1, 2);
  // The full stop after the day is what marks a German date, so "15 märz" is not read.
  if (!d || !r.isChar(i + 1, '.')) return;
  const std::size_t at = afterSpace(r, i + 2);
  if (const auto m = r.named(at, months)) {
    // The full stop of "jan." is taken in, and so is one that ends a sentence. In "15. märz 2025"
    // the month is token 3, end is 4 and the year is 5, so the match ends at 6.
    const std::size_t end = afterDot(r, at + 1);
    if (r.is(end, Kind::space))
      if (const auto y = r.number(end + 1, 4, 4)) out.push_back({i, end + 2, Meaning::date(*y, *m, *d)});
    out.push_back({i, end, Meaning::date(0, *m, *d)});
    return;
  }
  // Reads from i + 2 rather than at, so a numeric date allows no space after the day: "15. 3." is
  // not one.
  const auto m = r.number(i + 2, 1, 2);
  if (!m || !r.isChar(i + 3, '.')) return;
  if (const auto y = r.number(i + 4, 4, 4)) out.push_back({i, i + 5, Meaning::date(*y, *m, *d)});
  // Two digits are a year of this century: "15.3.25" is in 2025.
  if (const auto yy = r.number(i + 4, 2, 2)) out.push_back({i, i + 5, Meaning::date(2000 + *yy, *m, *d)});
  // Ends after the second full stop. It is offered after the forms with a year, being shorter, and
  // standsAlone refuses it when a digit or letter follows directly, as in "15.3.2025x".
  out.push_back({i, i + 4, Meaning::date(0, *m, *d)});
}

void singles(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // The qualified form goes in before the bare weekday to keep the longest-first order that
  // firstWordedDay expects.
  if (const auto q = r.named(i, qualifiers); q && r.is(i + 1, Kind::space))
    if (const auto w = r.named(i + 2, weekdays)) out.push_back({i, i + 3, Meaning::weekdayNamed(*w, *q)});
  if (const auto w = r.named(i, weekdays)) out.push_back({i, i + 1, Meaning::weekdayNamed(*w, 0)});
  dates(r, i, out);
}

// "in 3 tagen", "vor 3 tagen"
void relative(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  const auto direction = r.named(i, directions);
  // The layout is fixed at five tokens: direction, space, number, space, unit. "in 3" without a
  // unit is therefore no day.
  if (!direction || !r.is(i + 1, Kind::space) || !r.is(i + 3, Kind::space) || !r.named(i + 4, dayUnits)) return;
  if (const auto n = r.number(i + 2, 1, 3)) out.push_back({i, i + 5, Meaning::daysFromToday(*direction * *n)});
}

// "am" may lead the forms of singles; relative stays apart because its counts bring their own
// leading word.
std::vector<Candidate> candidatesAt(const Reader& r, std::size_t i) {
  return detail::ledForms(r, i, "am", singles, relative);
}

}  // namespace

std::optional<DayDetector::Match> GermanDayDetector::firstMatch(std::string_view text, Date now,
                                                                const icu::Calendar& calendar) const {
  return detail::firstWordedDay(text, now, calendar, candidatesAt);
}

}  // namespace sorvenix::calendar
