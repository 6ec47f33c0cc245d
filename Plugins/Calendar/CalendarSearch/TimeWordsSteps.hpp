// Internal: the recognition steps of TimeWords::parse that work on a
// calendar the caller gives up as scratch.
#pragma once

#include "CalendarSearch/PhraseSearch.hpp"
#include "CalendarSearch/TimeWords.hpp"

namespace sorvenix::calendar::detail {

// TimeWords::missed on a text whose clusters may already be known.
std::optional<TimeWords::Recognised> missedIn(GraphemeText& text, Date now, icu::Calendar& scratch);

// The value of a Chinese numeral of one to three characters: 十 10, 十五
// 15, 两 2, 二十 20, 二十五 25; absent for 十十, 一二 and other texts.
std::optional<int> chineseNumber(std::string_view text);

// The whole calendar day containing now plus days.
std::optional<DateInterval> dayFrom(icu::Calendar& scratch, Date now, int days);

}  // namespace sorvenix::calendar::detail
