// The English grammar over the shared token reading (DayTokens.hpp).
#include "CalendarSearch/EnglishDayDetector.hpp"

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
constexpr Named weekdayNames[] = {{"sunday", 1},   {"monday", 2}, {"tuesday", 3}, {"wednesday", 4},
                                  {"thursday", 5}, {"friday", 6}, {"saturday", 7}};
// Kept apart from the full names so that singleDays can accept these after a qualifier and nowhere
// else.
constexpr Named weekdayAbbreviations[] = {{"sun", 1}, {"mon", 2},  {"tue", 3},   {"tues", 3}, {"wed", 4},
                                          {"thu", 5}, {"thur", 5}, {"thurs", 5}, {"fri", 6},  {"sat", 7}};
// The value goes to weekdayNamed as the direction of the search: 0 from today on, 1 after today,
// -1 before today.
constexpr Named qualifiers[] = {{"this", 0}, {"next", 1}, {"last", -1}};
constexpr Named dayWords[] = {{"today", 0}, {"tonight", 0}, {"tomorrow", 1}, {"yesterday", -1}};
constexpr Named months[] = {{"january", 1},   {"february", 2},  {"march", 3},  {"april", 4},     {"may", 5},
                            {"june", 6},      {"july", 7},      {"august", 8}, {"september", 9}, {"october", 10},
                            {"november", 11}, {"december", 12}, {"jan", 1},    {"feb", 2},       {"mar", 3},
                            {"apr", 4},       {"jun", 6},       {"jul", 7},    {"aug", 8},       {"sep", 9},
                            {"sept", 9},      {"oct", 10},      {"nov", 11},   {"dec", 12}};
// Just membership in this table and in dayUnits is used; the zeros mean nothing. The suffix is not
// compared with the number, so "3th" reads like "3rd".
constexpr Named ordinals[] = {{"st", 0}, {"nd", 0}, {"rd", 0}, {"th", 0}};
constexpr Named dayUnits[] = {{"day", 0}, {"days", 0}};

// Appends the forms of a single day that start at token i, longest first.
void singleDays(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  if (const auto days = r.named(i, dayWords)) out.push_back({i, i + 1, Meaning::daysFromToday(*days)});
  // The qualifier, the space and the weekday are three tokens, hence i + 2 for the name and i + 3
  // for the end.
  if (const auto q = r.named(i, qualifiers); q && r.is(i + 1, Kind::space)) {
    auto w = r.named(i + 2, weekdayNames);
    if (!w) w = r.named(i + 2, weekdayAbbreviations);
    if (w) out.push_back({i, i + 3, Meaning::weekdayNamed(*w, *q)});
  }
  if (const auto w = r.named(i, weekdayNames)) out.push_back({i, i + 1, Meaning::weekdayNamed(*w, 0)});
}

// After a day and its ordinal at token k: the date with "[,] _ Y", then
// without the year.
void withOptionalYear(const Reader& r, std::size_t first, std::size_t k, int month, int day,
                      std::vector<Candidate>& out) {
  // In "march 15, 2025" k is the comma at token 3, the space is 4 and the year 5, so the dated
  // form ends at 6. The form without a year ends at k and leaves the comma out. It goes in second
  // because it is shorter, and serves when the longer one is refused.
  const std::size_t space = r.isChar(k, ',') ? k + 1 : k;
  if (r.is(space, Kind::space))
    if (const auto y = r.number(space + 1, 4, 4)) out.push_back({first, space + 2, Meaning::date(*y, month, day)});
  out.push_back({first, k, Meaning::date(0, month, day)});
}

// The tokenizer parts digits from letters, so "15th" is the number 15 followed by the word "th".
// Both helpers return k unchanged when there is nothing to skip.
std::size_t afterOrdinal(const Reader& r, std::size_t k) { return r.named(k, ordinals) ? k + 1 : k; }
std::size_t afterDot(const Reader& r, std::size_t k) { return r.isChar(k, '.') ? k + 1 : k; }

// "march 15th, 2025"
void monthFirst(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  const auto m = r.named(i, months);
  if (!m) return;
  const std::size_t space = afterDot(r, i + 1);
  if (!r.is(space, Kind::space)) return;
  // The number is token space + 1, so an ordinal could stand at space + 2.
  if (const auto d = r.number(space + 1, 1, 2)) withOptionalYear(r, i, afterOrdinal(r, space + 2), *m, *d, out);
}

// "15th of march 2025"
void dayFirst(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  const auto d = r.number(i, 1, 2);
  if (!d) return;
  const std::size_t space = afterOrdinal(r, i + 1);
  if (!r.is(space, Kind::space)) return;
  std::size_t at = space + 1;
  // "of" counts just with a space after it, and both are skipped together. In "15th of march 2025"
  // at moves from 3 to 5, where the month stands.
  if (r.isWord(at, "of") && r.is(at + 1, Kind::space)) at += 2;
  if (const auto m = r.named(at, months)) withOptionalYear(r, i, afterDot(r, at + 1), *m, *d, out);
}

// "2025-03-15", "3/15/2025", "3/15/25", "3/15"
void numeric(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // Four digits first means year, month, day, joined by "-"; the five tokens are Y - M - D.
  if (const auto y = r.number(i, 4, 4); y && r.isChar(i + 1, '-') && r.isChar(i + 3, '-')) {
    const auto m = r.number(i + 2, 1, 2);
    const auto d = r.number(i + 4, 1, 2);
    if (m && d) out.push_back({i, i + 5, Meaning::date(*y, *m, *d)});
    return;
  }
  const auto m = r.number(i, 1, 2);
  const auto d = r.number(i + 2, 1, 2);
  if (!m || !r.isChar(i + 1, '/') || !d) return;
  if (r.isChar(i + 3, '/')) {
    if (const auto y = r.number(i + 4, 4, 4)) out.push_back({i, i + 5, Meaning::date(*y, *m, *d)});
    // Two digits are a year of this century: 25 gives 2025.
    if (const auto yy = r.number(i + 4, 2, 2)) out.push_back({i, i + 5, Meaning::date(2000 + *yy, *m, *d)});
  }
  // Offered even when a "/" follows, since standsAlone refuses it if that slash touches the day.
  // So "3/15/202", whose year has three digits, gives no match rather than March 15.
  out.push_back({i, i + 3, Meaning::date(0, *m, *d)});
}

// "in 3 days", "3 days ago"
void relative(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // The number is checked last, at i + 2, between the two spaces. "in 3 days" gives 3 and, below,
  // "3 days ago" gives -3; "3 days" by itself gives nothing.
  if (r.isWord(i, "in") && r.is(i + 1, Kind::space) && r.is(i + 3, Kind::space) && r.named(i + 4, dayUnits))
    if (const auto n = r.number(i + 2, 1, 3)) out.push_back({i, i + 5, Meaning::daysFromToday(*n)});
  if (const auto n = r.number(i, 1, 3);
      n && r.is(i + 1, Kind::space) && r.named(i + 2, dayUnits) && r.is(i + 3, Kind::space) && r.isWord(i + 4, "ago"))
    out.push_back({i, i + 5, Meaning::daysFromToday(-*n)});
}

// The order of these calls does not matter: the word tables share no entry, and after a number
// dayFirst needs an ordinal or a space where numeric needs "/" or "-". At most one of the four
// adds forms at a token, and it adds its longer ones first.
void singles(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  singleDays(r, i, out);
  monthFirst(r, i, out);
  dayFirst(r, i, out);
  numeric(r, i, out);
}

// relative is passed separately because "on" may lead a single day but not a count: "on in 3 days"
// is not read as one form.
std::vector<Candidate> candidatesAt(const Reader& r, std::size_t i) {
  return detail::ledForms(r, i, "on", singles, relative);
}

}  // namespace

std::optional<DayDetector::Match> EnglishDayDetector::firstMatch(std::string_view text, Date now,
                                                                 const icu::Calendar& calendar) const {
  return detail::firstWordedDay(text, now, calendar, candidatesAt);
}

}  // namespace sorvenix::calendar
