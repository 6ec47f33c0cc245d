// The Chinese and Japanese side of the date detector (DayDetector.hpp):
// finds the first expression of a single day in a text and the day it
// names, relative to a given now, as EnglishDayDetector does in English. The
// phrase tables leave these to the detector: they hold the weeks, months
// and years, and only the single days a detector does not know (今晚, 明早).
//
// Expressions are found anywhere, since these scripts put no spaces between
// words; at the first place where one starts, the longest wins. Grammar, on
// folded text (full-width digits are ASCII then); N is 1 to 3 ASCII digits
// or a Chinese numeral (三, 十五, 二十五, 两):
//
//   day words  Chinese: 今天 今日 明天 明日 昨天 昨日 后天 後天 前天 大后天
//              大後天 大前天; Japanese: 今日 きょう 明日 あした あす 昨日 きのう
//              明後日 あさって 一昨日 おととい 明々後日 しあさって
//   weekdays   Chinese: (周|週|星期|礼拜|禮拜) and 一 to 六, 日 or 天; alone it
//              is the next such day from today on (today included); after
//              本 这 這 这个 這個 it is this week's, after 下 下个 下個 next
//              week's, 下下 下下个 下下個 the week after's, 上 上个 上個 last
//              week's, 上上 上上个 上上個 the week before's.
//              Japanese: (月|火|水|木|金|土|日)曜[日], alone as above, or after
//              今週 来週 再来週 先週 先々週, with or without の between.
//   dates      [Y年]M月D(日|号|號), Y four ASCII digits: 2025年3月15日,
//              3月15日, 三月十五号; without a year in now's year; a date that
//              does not exist is no match.
//   day counts N(日後|日后|日前): 3日後, 十日前 (Chinese counts with 天 are the
//              phrase tables' step: TimeWords::missed).
//
// No ASCII digit may stand just before a date or a count. Weeks run from
// Monday 00:00.
//
// Stateless and thread-safe.
#pragma once

#include "CalendarSearch/DayDetector.hpp"

namespace sorvenix::calendar {

class EastAsianDayDetector final : public DayDetector {
 public:
  std::optional<Match> firstMatch(std::string_view text, Date now, const icu::Calendar& calendar) const override;
};

}  // namespace sorvenix::calendar
