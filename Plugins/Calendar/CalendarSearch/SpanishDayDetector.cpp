// The Spanish grammar over the shared token reading (DayTokens.hpp).
#include "CalendarSearch/SpanishDayDetector.hpp"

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
constexpr Named weekdays[] = {{"domingo", 1}, {"lunes", 2},   {"martes", 3}, {"miércoles", 4}, {"miercoles", 4},
                              {"jueves", 5},  {"viernes", 6}, {"sábado", 7}, {"sabado", 7}};
// Numbered from 1, unlike ICU's own month constants, which start at 0.
constexpr Named months[] = {{"enero", 1},    {"febrero", 2},    {"marzo", 3},     {"abril", 4},      {"mayo", 5},
                            {"junio", 6},    {"julio", 7},      {"agosto", 8},    {"septiembre", 9}, {"setiembre", 9},
                            {"octubre", 10}, {"noviembre", 11}, {"diciembre", 12}};
// relative asks only whether one of these names is present, so the 0 is never read.
constexpr Named dayUnits[] = {{"día", 0}, {"días", 0}, {"dia", 0}, {"dias", 0}};

// The words at i, i + 2, ..., with a space between each two; true when all
// are there.
bool words(const Reader& r, std::size_t i, std::initializer_list<std::string_view> expected) {
  // Spaces are tokens of their own, so words sit two apart: "que viene" at 4 needs the word at 4,
  // a space at 5 and the word at 6.
  bool first = true;
  for (const std::string_view word : expected) {
    if (!first && !r.is(i - 1, Kind::space)) return false;
    if (!r.isWord(i, word)) return false;
    first = false;
    i += 2;
  }
  return true;
}

// "lunes", "lunes que viene", "lunes pasado", "próximo lunes", "este lunes"
void weekdaysAt(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // The prefix, a space and the weekday make three tokens, hence the end at i + 3, one past the
  // last. On a Monday "este lunes" (0) is today, while "próximo lunes" (1) is a week later.
  if ((r.isWord(i, "próximo") || r.isWord(i, "proximo") || r.isWord(i, "este")) && r.is(i + 1, Kind::space)) {
    if (const auto w = r.named(i + 2, weekdays))
      out.push_back({i, i + 3, Meaning::weekdayNamed(*w, r.isWord(i, "este") ? 0 : 1)});
  }
  const auto w = r.named(i, weekdays);
  // A prefixed form ends here too, since "próximo" and "este" are not weekday names themselves.
  if (!w) return;
  if (r.is(i + 1, Kind::space) && words(r, i + 2, {"que", "viene"}))
    out.push_back({i, i + 5, Meaning::weekdayNamed(*w, 1)});
  // The suffixed forms are added before the bare weekday, so the readings from this token run from
  // longest to shortest.
  if (r.is(i + 1, Kind::space) && r.isWord(i + 2, "pasado")) out.push_back({i, i + 3, Meaning::weekdayNamed(*w, -1)});
  out.push_back({i, i + 1, Meaning::weekdayNamed(*w, 0)});
}

// "15 de marzo de 2025", "15 de marzo"
void dates(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // Expected layout from i: day, space, "de", space, month at i + 4, then optionally space, "de",
  // space, year at i + 8.
  const auto d = r.number(i, 1, 2);
  if (!d || !r.is(i + 1, Kind::space) || !words(r, i + 2, {"de"}) || !r.is(i + 3, Kind::space)) return;
  const auto m = r.named(i + 4, months);
  if (!m) return;
  if (r.is(i + 5, Kind::space) && words(r, i + 6, {"de"}) && r.is(i + 7, Kind::space))
    if (const auto y = r.number(i + 8, 4, 4)) out.push_back({i, i + 9, Meaning::date(*y, *m, *d)});
  // Year 0 stands for a date written without one. "15 de marzo de 2025" yields both readings,
  // first (2025, 3, 15) over nine tokens, then (0, 3, 15) over five.
  out.push_back({i, i + 5, Meaning::date(0, *m, *d)});
}

// "en 3 días", "dentro de 3 días", "hace 3 días"
void relative(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // Index of the number: i + 4 after "dentro de", i + 2 after the single words "en" and "hace".
  std::size_t at = 0;
  int sign = 1;
  if (words(r, i, {"dentro", "de"}) && r.is(i + 3, Kind::space)) {
    at = i + 4;
  } else if ((r.isWord(i, "en") || r.isWord(i, "hace")) && r.is(i + 1, Kind::space)) {
    at = i + 2;
    sign = r.isWord(i, "hace") ? -1 : 1;
  } else {
    return;
  }
  // Number, space and unit must all be there. "hace 3 días" has them at i + 2 to i + 4, so the
  // match ends at i + 5 and means -3 days.
  if (!r.is(at + 1, Kind::space) || !r.named(at + 2, dayUnits)) return;
  if (const auto n = r.number(at, 1, 3)) out.push_back({i, at + 3, Meaning::daysFromToday(sign * *n)});
}

// Groups the forms that candidatesAt hands over together with the article "el"; relative is passed
// separately because the grammar gives it no article.
void singles(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  weekdaysAt(r, i, out);
  dates(r, i, out);
}

std::vector<Candidate> candidatesAt(const Reader& r, std::size_t i) {
  return detail::ledForms(r, i, "el", singles, relative);
}

}  // namespace

std::optional<DayDetector::Match> SpanishDayDetector::firstMatch(std::string_view text, Date now,
                                                                 const icu::Calendar& calendar) const {
  // now and calendar enter only here: the functions above see tokens alone and propose meanings
  // such as "3 days back", not dates.
  return detail::firstWordedDay(text, now, calendar, candidatesAt);
}

}  // namespace sorvenix::calendar
