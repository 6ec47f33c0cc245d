// The text is read as code points; at each one the grammar's forms are
// tried, and of those that match there the longest whose day exists wins.
#include "CalendarSearch/EastAsianDayDetector.hpp"

#include "CalendarSearch/CalendarMath.hpp"
#include "CalendarSearch/DayMeaning.hpp"
#include "CalendarSearch/TimeWordsSteps.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sorvenix::calendar {

namespace {

using detail::DayMeaning;

// The meaning of value depends on the table: days from today in dayWords, weeks from this one in
// the week tables, ICU's weekday number in the weekday tables.
struct Worded {
  std::u32string_view word;
  int value;
};

// Order in the table is free, because candidatesAt sorts what it finds by length. A word that ends
// in another, such as 大后天 with 后天 inside, is read whole because firstMatch reaches its first
// character earlier: 3 days ahead, not 2.
constexpr Worded dayWords[] = {
    // Chinese (今日, 明日 and 昨日 are Japanese too).
    {U"今天", 0},
    {U"今日", 0},
    {U"明天", 1},
    {U"明日", 1},
    {U"昨天", -1},
    {U"昨日", -1},
    {U"后天", 2},
    {U"後天", 2},
    {U"前天", -2},
    {U"大后天", 3},
    {U"大後天", 3},
    {U"大前天", -3},
    // Japanese.
    {U"きょう", 0},
    {U"あした", 1},
    {U"あす", 1},
    {U"きのう", -1},
    {U"明後日", 2},
    {U"あさって", 2},
    {U"一昨日", -2},
    {U"おととい", -2},
    {U"明々後日", 3},
    {U"しあさって", 3}};

// Chinese week prefixes and the weeks they count from this one.
constexpr Worded chineseWeeks[] = {{U"本", 0},      {U"这", 0},     {U"這", 0},    {U"这个", 0},  {U"這個", 0},
                                   {U"下", 1},      {U"下个", 1},   {U"下個", 1},  {U"下下", 2},  {U"下下个", 2},
                                   {U"下下個", 2},  {U"上", -1},    {U"上个", -1}, {U"上個", -1}, {U"上上", -2},
                                   {U"上上个", -2}, {U"上上個", -2}};
// One of these must stand between a week prefix and the weekday, so 下一 alone is no day.
constexpr std::u32string_view chineseWeekUnits[] = {U"星期", U"礼拜", U"禮拜", U"周", U"週"};
// ICU's weekday numbers: Sunday 1 to Saturday 7.
constexpr Worded chineseWeekdays[] = {{U"一", 2}, {U"二", 3}, {U"三", 4}, {U"四", 5},
                                      {U"五", 6}, {U"六", 7}, {U"日", 1}, {U"天", 1}};

constexpr Worded japaneseWeeks[] = {{U"今週", 0}, {U"来週", 1}, {U"再来週", 2}, {U"先週", -1}, {U"先々週", -2}};
// These count just when 曜 follows, which keeps the 月 and 日 of a date such as 3月15日 from being read
// as Monday and Sunday.
constexpr Worded japaneseWeekdays[] = {{U"月", 2}, {U"火", 3}, {U"水", 4}, {U"木", 5},
                                       {U"金", 6}, {U"土", 7}, {U"日", 1}};

// The set of characters a numeral may consist of. Positions carry no value here;
// detail::chineseNumber works out the number.
constexpr std::u32string_view chineseNumerals = U"一二两三四五六七八九十";

bool isASCIIDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The text as code points, with the byte offset of each (and of the end).
class Reader {
 public:
  explicit Reader(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
      offsets_.push_back(static_cast<std::size_t>(i));
      UChar32 c;
      // U8_NEXT moves i past the whole sequence and gives a negative c for ill-formed UTF-8. The
      // replacement character keeps chars_ and offsets_ in step and matches no word of the tables.
      U8_NEXT(text.data(), i, length, c);
      chars_.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
    }
    // One entry more than chars_, so that offset(size()) is valid when a match runs to the end of
    // the text.
    offsets_.push_back(text.size());
  }

  std::size_t size() const { return chars_.size(); }
  std::size_t offset(std::size_t i) const { return offsets_[i]; }
  // Past the end this gives U+0000, which is no digit, so callers can look ahead without a bounds
  // check.
  char32_t at(std::size_t i) const { return i < chars_.size() ? chars_[i] : U'\0'; }

  // The end of `word` when it stands at i.
  std::optional<std::size_t> word(std::size_t i, std::u32string_view word) const {
    // substr throws when its start lies beyond the end, hence the min; the empty rest then matches
    // no word. The result counts code points, not bytes.
    if (std::u32string_view(chars_).substr(std::min(i, chars_.size())).starts_with(word)) return i + word.size();
    return std::nullopt;
  }

  // Each word of the table that stands at i: its end and value.
  template <std::size_t N>
  std::vector<std::pair<std::size_t, int>> words(std::size_t i, const Worded (&table)[N]) const {
    // All matches are kept because one word can begin another: at 下下周一 both 下 and 下下 match, and
    // just the second is followed by a week unit.
    std::vector<std::pair<std::size_t, int>> out;
    for (const Worded& w : table) {
      if (const auto end = word(i, w.word)) out.emplace_back(*end, w.value);
    }
    return out;
  }

  // A number at i, ASCII digits (minDigits to maxDigits) or a Chinese
  // numeral: its end and value. No ASCII digit may come just before it.
  std::optional<std::pair<std::size_t, int>> number(std::size_t i, std::size_t minDigits, std::size_t maxDigits) const {
    // Without this, the scan would fail on a long number and then read its tail: "1234日後" would
    // give "234日後" one step later.
    if (i > 0 && isASCIIDigit(at(i - 1))) return std::nullopt;
    std::size_t end = i;
    int value = 0;
    while (end < size() && isASCIIDigit(at(end)) && end - i < maxDigits) value = value * 10 + int(at(end++) - U'0');
    if (end > i) {
      // The loop stops at maxDigits, so a digit still standing at end means the number is too
      // long. With a maximum of 3, "1234" is refused rather than cut to 123.
      if (end - i < minDigits || isASCIIDigit(at(end))) return std::nullopt;
      return std::pair{end, value};
    }
    while (end < size() && end - i < 3 && chineseNumerals.find(at(end)) != std::u32string_view::npos) ++end;
    // No ASCII digit stood at i, so up to three numeral characters are tried, enough for 二十五.
    // minDigits and maxDigits do not bind this branch. The characters go back to UTF-8 because
    // chineseNumber takes bytes.
    std::string utf8;
    for (std::size_t k = i; k < end; ++k) utf8 += toUTF8(at(k));
    if (const auto numeral = detail::chineseNumber(utf8)) return std::pair{end, *numeral};
    return std::nullopt;
  }

 private:
  static std::string toUTF8(char32_t c) {
    char buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(c));
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  std::u32string chars_;
  std::vector<std::size_t> offsets_;
};

// Holds no start, since the candidates of one call all begin at the same i; end is the code point
// index just past the form.
struct Candidate {
  std::size_t end;
  DayMeaning meaning;
};

// "2025年3月15日", "3月15号", "三月十五日"
void dates(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // Year 0 stands for a date written without one.
  int year = 0;
  std::size_t at = i;
  // The digit test keeps numerals out of the year, because number applies its limit of four digits
  // to ASCII digits alone. Without 年 after it, the number is left to be tried as a month.
  if (const auto y = isASCIIDigit(r.at(i)) ? r.number(i, 4, 4) : std::nullopt; y && r.word(y->first, U"年")) {
    year = y->second;
    at = y->first + 1;
  }
  const auto month = r.number(at, 1, 2);
  if (!month || !r.word(month->first, U"月")) return;
  const auto day = r.number(month->first + 1, 1, 2);
  if (!day) return;
  // A day needs its unit, one code point long in each spelling, hence the + 1. In "2025年3月15日" the
  // month ends at 6, the day at 9 and the match at 10. Ranges are not checked here: 2月30日 becomes
  // a candidate and fails in resolveDay.
  for (const std::u32string_view unit : {U"日", U"号", U"號"}) {
    if (r.word(day->first, unit)) out.push_back({day->first + 1, DayMeaning::date(year, month->second, day->second)});
  }
}

// "3日後", "十日前"
void dayCounts(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  const auto n = r.number(i, 1, 3);
  if (!n) return;
  // The sign gives the direction: 3日後 is 3 days from today, 十日前 is -10.
  for (const auto& [unit, sign] : {std::pair{U"日後", 1}, std::pair{U"日后", 1}, std::pair{U"日前", -1}}) {
    if (const auto end = r.word(n->first, unit)) out.push_back({*end, DayMeaning::daysFromToday(sign * n->second)});
  }
}

// "周五", "下周一", "上个星期天"
void chineseWeekdaysAt(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  // The empty optional means no week prefix, which differs from 0: 周一 is the next Monday from
  // today on, while 本周一 is this week's Monday even when it has passed.
  std::vector<std::pair<std::size_t, std::optional<int>>> starts{{i, std::nullopt}};
  for (const auto& [end, weeks] : r.words(i, chineseWeeks)) starts.emplace_back(end, weeks);
  for (const auto& [start, weeks] : starts) {
    for (const std::u32string_view unit : chineseWeekUnits) {
      const auto afterUnit = r.word(start, unit);
      if (!afterUnit) continue;
      for (const auto& [end, weekday] : r.words(*afterUnit, chineseWeekdays)) {
        out.push_back({end, weeks ? DayMeaning::weekdayOfWeek(weekday, *weeks) : DayMeaning::weekdayNamed(weekday, 0)});
      }
    }
  }
}

// "金曜日", "来週の月曜", "先週火曜日"
void japaneseWeekdaysAt(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
  std::vector<std::pair<std::size_t, std::optional<int>>> starts{{i, std::nullopt}};
  for (const auto& [end, weeks] : r.words(i, japaneseWeeks)) {
    starts.emplace_back(end, weeks);
    // Both starts are kept, with and without の. In 来週の月曜 the one after の, at 3, leads to the
    // weekday and the match ends at 5.
    if (const auto afterNo = r.word(end, U"の")) starts.emplace_back(*afterNo, weeks);
  }
  for (const auto& [start, weeks] : starts) {
    for (const auto& [afterDay, weekday] : r.words(start, japaneseWeekdays)) {
      const auto afterYou = r.word(afterDay, U"曜");
      if (!afterYou) continue;
      // The closing 日 is optional but belongs to the match when present, so 金曜日 is covered whole.
      const std::size_t end = r.word(*afterYou, U"日").value_or(*afterYou);
      out.push_back({end, weeks ? DayMeaning::weekdayOfWeek(weekday, *weeks) : DayMeaning::weekdayNamed(weekday, 0)});
    }
  }
}

std::vector<Candidate> candidatesAt(const Reader& r, std::size_t i) {
  std::vector<Candidate> out;
  dates(r, i, out);
  dayCounts(r, i, out);
  chineseWeekdaysAt(r, i, out);
  japaneseWeekdaysAt(r, i, out);
  for (const auto& [end, days] : r.words(i, dayWords)) out.push_back({end, DayMeaning::daysFromToday(days)});
  // The forms share their start, so ordering by end orders them by length. firstMatch relies on
  // this to try the longest first.
  std::stable_sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.end > b.end; });
  return out;
}

}  // namespace

// Positions are tried from left to right, so an earlier form beats a longer one further on. When
// no form at i resolves to a day, the search moves on by one code point. Match takes byte offsets,
// which is why the indices go through r.offset.
std::optional<EastAsianDayDetector::Match> EastAsianDayDetector::firstMatch(std::string_view text, Date now,
                                                                            const icu::Calendar& calendar) const {
  const Reader r(text);
  for (std::size_t i = 0; i < r.size(); ++i) {
    for (const Candidate& c : candidatesAt(r, i)) {
      // A day that does not exist, or that no Date can hold, is no match.
      const std::optional<UDate> date = detail::resolveDay(c.meaning, now, calendar);
      if (const std::optional<Date> instant = date ? detail::fromUDate(*date) : std::nullopt)
        return Match{r.offset(i), r.offset(c.end), *instant};
    }
  }
  return std::nullopt;
}

}  // namespace sorvenix::calendar
