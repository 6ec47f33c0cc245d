// Single days the date detector does not know: the single-day table, Chinese
// day counts ("3天后", "十天前") and days of the month ("15号").
#include "CalendarSearch/CalendarMath.hpp"
#include "CalendarSearch/TimeWordsSteps.hpp"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <memory>

namespace sorvenix::calendar {

namespace detail {

namespace {

struct RegexHit {
  std::size_t begin;
  std::size_t end;
  std::vector<std::string> groups;  // 1 to the last; "" for a group that took no part
};

// Compiled once: compiling costs more than the rest of a parse, and a
// compiled pattern may be shared between threads. Null if it fails to
// compile, which makes its step recognise nothing.
const icu::RegexPattern* compiled(const char16_t* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  icu::RegexPattern* p = icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, where, status);
  if (U_FAILURE(status)) {
    delete p;
    return nullptr;
  }
  return p;
}

const icu::RegexPattern* dayCountPattern() {
  static const icu::RegexPattern* const p =
      compiled(uR"re((\d{1,3}|[一二两三四五六七八九十]{1,3})\s*天\s*(后|後|以后|之后|前|以前|之前))re");
  return p;
}

const icu::RegexPattern* dayOfMonthPattern() {
  static const icu::RegexPattern* const p = compiled(uR"re((?<![\d月])(\d{1,2})\s*[号號](?!\d))re");
  return p;
}

// The first match of pattern in text, with byte offsets (the matcher reads
// the UTF-8 directly, so its native indices are byte offsets).
std::optional<RegexHit> match(const icu::RegexPattern* pattern, std::string_view text) {
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UText input = UTEXT_INITIALIZER;
  utext_openUTF8(&input, text.data(), static_cast<int64_t>(text.size()), &status);
  std::optional<RegexHit> hit;
  {
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(status));
    if (U_SUCCESS(status) && matcher) {
      matcher->reset(&input);
      if (matcher->find(0, status) && U_SUCCESS(status)) {
        hit = RegexHit{
            static_cast<std::size_t>(matcher->start64(status)), static_cast<std::size_t>(matcher->end64(status)), {}};
        for (int32_t g = 1; g <= matcher->groupCount(); ++g) {
          const int64_t s = matcher->start64(g, status);
          const int64_t e = matcher->end64(g, status);
          hit->groups.emplace_back(s < 0 ? std::string_view() : text.substr(s, e - s));
        }
        if (U_FAILURE(status)) hit.reset();
      }
    }
  }
  utext_close(&input);
  return hit;
}

std::optional<int> asciiNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return std::nullopt;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::optional<TimeWords::Recognised> recognised(TextSpan at, std::optional<DateInterval> range) {
  if (!range) return std::nullopt;
  return TimeWords::Recognised{at.begin, at.end, *range};
}

// A number of days found in a text: where, and how many.
struct DayNumber {
  TextSpan at;
  int value;
};

// "3天后" 3, "十天前" -10. Absent also when the count is no numeral.
std::optional<DayNumber> dayCount(std::string_view text) {
  // The pattern needs 天; most queries lack it and skip the matcher.
  if (text.find("天") == std::string_view::npos) return std::nullopt;
  const std::optional<RegexHit> hit = match(dayCountPattern(), text);
  if (!hit) return std::nullopt;
  std::optional<int> amount = asciiNumber(hit->groups[0]);
  if (!amount) amount = chineseNumber(hit->groups[0]);
  if (!amount) return std::nullopt;
  return DayNumber{{hit->begin, hit->end}, endsWith(hit->groups[1], "前") ? -*amount : *amount};
}

// "15号" 15; absent outside 1 to 31.
std::optional<DayNumber> dayOfMonth(std::string_view text) {
  if (text.find("号") == std::string_view::npos && text.find("號") == std::string_view::npos) return std::nullopt;
  const std::optional<RegexHit> hit = match(dayOfMonthPattern(), text);
  if (!hit) return std::nullopt;
  const std::optional<int> day = asciiNumber(hit->groups[0]);
  if (!day || *day < 1 || *day > 31) return std::nullopt;
  return DayNumber{{hit->begin, hit->end}, *day};
}

// The day numbered day in now's month. A day past the month's end runs into
// the next month, by the calendar's own (lenient) rules.
std::optional<DateInterval> dayOfThisMonth(icu::Calendar& c, Date now, int day) {
  UErrorCode status = U_ZERO_ERROR;
  c.setTime(toUDate(now), status);
  c.set(UCAL_DATE, day);
  const UDate date = c.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return intervalOf(c, UCAL_DATE, date);
}

}  // namespace

namespace {

constexpr std::array<std::pair<char32_t, int>, 10> chineseDigits = {{
    {U'一', 1},
    {U'二', 2},
    {U'两', 2},
    {U'三', 3},
    {U'四', 4},
    {U'五', 5},
    {U'六', 6},
    {U'七', 7},
    {U'八', 8},
    {U'九', 9},
}};

std::optional<int> chineseDigit(char32_t c) {
  for (const auto& [character, value] : chineseDigits)
    if (character == c) return value;
  return std::nullopt;
}

std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  for (int32_t i = 0; i < static_cast<int32_t>(utf8.size());) {
    UChar32 c;
    U8_NEXT(utf8.data(), i, static_cast<int32_t>(utf8.size()), c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

std::optional<int> chineseNumber(std::string_view text) {
  const std::u32string chars = codePoints(text);
  if (chars.empty() || chars.size() > 3) return std::nullopt;
  if (chars == U"十") return 10;
  if (chars.front() == U'十') {
    if (const auto last = chineseDigit(chars.back())) return 10 + *last;
  }
  if (chars.size() == 1) return chineseDigit(chars.front());
  const auto tens = chineseDigit(chars.front());
  if (!tens || chars[1] != U'十') return std::nullopt;
  const auto units = chars.size() == 3 ? chineseDigit(chars.back()) : std::nullopt;
  return *tens * 10 + units.value_or(0);
}

std::optional<DateInterval> dayFrom(icu::Calendar& c, Date now, int days) {
  const std::optional<UDate> t = adding(c, UCAL_DATE, days, toUDate(now));
  if (!t) return std::nullopt;
  return intervalOf(c, UCAL_DATE, *t);
}

std::optional<TimeWords::Recognised> missedIn(GraphemeText& text, Date now, icu::Calendar& c) {
  for (const MissedDay& row : TimeWords::missedDays())
    if (const std::optional<TextSpan> at = findPhrase(row.phrase, text))
      return recognised(*at, dayFrom(c, now, row.offset));
  if (const std::optional<DayNumber> count = dayCount(text.text()))
    return recognised(count->at, dayFrom(c, now, count->value));
  if (const std::optional<DayNumber> day = dayOfMonth(text.text()))
    return recognised(day->at, dayOfThisMonth(c, now, day->value));
  return std::nullopt;
}

}  // namespace detail

std::optional<TimeWords::Recognised> TimeWords::missed(std::string_view text, Date now, const icu::Calendar& calendar) {
  const std::unique_ptr<icu::Calendar> scratch(calendar.clone());
  if (!scratch) return std::nullopt;
  detail::GraphemeText graphemes(text);
  return detail::missedIn(graphemes, now, *scratch);
}

}  // namespace sorvenix::calendar
