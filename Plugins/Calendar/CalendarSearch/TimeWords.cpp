#include "CalendarSearch/TimeWords.hpp"

#include "CalendarSearch/CalendarMath.hpp"
#include "CalendarSearch/EastAsianDayDetector.hpp"
#include "CalendarSearch/EnglishDayDetector.hpp"
#include "CalendarSearch/GermanDayDetector.hpp"
#include "CalendarSearch/SpanishDayDetector.hpp"
#include "CalendarSearch/TimeWordsSteps.hpp"
#include "Platform/Text/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace sorvenix::calendar::TimeWords {

namespace {

using detail::GraphemeText;

// The date detector: the first single day that one of its sides finds (the
// one that starts first; where two start at the same place, the earlier
// side in this order).
std::optional<DayDetector::Match> detectDay(std::string_view folded, Date now, const icu::Calendar& calendar) {
  static const EnglishDayDetector english;
  static const GermanDayDetector german;
  static const SpanishDayDetector spanish;
  static const EastAsianDayDetector eastAsian;
  static const DayDetector* const sides[] = {&english, &german, &spanish, &eastAsian};
  std::optional<DayDetector::Match> found;
  for (const DayDetector* side : sides) {
    const auto match = side->firstMatch(folded, now, calendar);
    if (match && (!found || match->begin < found->begin)) found = match;
  }
  return found;
}

// The first recognition step that finds a phrase decides; when its interval
// cannot be computed the query gets no range (the phrase stays a word).
std::optional<Recognised> recognise(std::string_view folded, Date now, icu::Calendar& calendar) {
  if (const auto detected = detectDay(folded, now, calendar)) {
    const auto day = detail::intervalOf(calendar, UCAL_DATE, detail::toUDate(detected->date));
    if (!day) return std::nullopt;
    return Recognised{detected->begin, detected->end, *day};
  }
  GraphemeText text(folded);
  for (const SpanRow& row : spans()) {
    if (const auto at = detail::findPhrase(row.phrase, text)) {
      const auto range = row.make.build(row.offset, now, calendar);
      if (!range) return std::nullopt;
      return Recognised{at->begin, at->end, *range};
    }
  }
  return detail::missedIn(text, now, calendar);
}

UChar32 codePointAt(std::string_view text, std::size_t offset) {
  UChar32 c;
  auto i = static_cast<int32_t>(offset);
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  return c;
}

// Particles that cling to the words of a Chinese or Japanese query.
bool isParticle(UChar32 c) { return c == U'的' || c == U'の' || c == U'在' || c == U'于'; }

std::string_view trimParticles(std::string_view word) {
  auto length = static_cast<int32_t>(word.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(word.data(), next, length, c);
    if (!isParticle(c)) break;
    begin = next;
  }
  while (length > begin) {
    int32_t previous = length;
    UChar32 c;
    U8_PREV(word.data(), begin, previous, c);
    if (!isParticle(c)) break;
    length = previous;
  }
  return word.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(length - begin));
}

// Pieces between whitespace clusters (a cluster whose first scalar is white
// space, so a space with a combining mark still separates).
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  const std::vector<std::size_t> bounds = platform::text::graphemeBoundaries(text);
  std::size_t pieceStart = 0;
  const auto endPiece = [&](std::size_t end) {
    const std::string_view word = trimParticles(text.substr(pieceStart, end - pieceStart));
    if (!word.empty()) out.emplace_back(word);
  };
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    if (!u_isUWhiteSpace(codePointAt(text, bounds[i]))) continue;
    endPiece(bounds[i]);
    pieceStart = bounds[i + 1];
  }
  endPiece(text.size());
  return out;
}

}  // namespace

ParsedQuery parse(std::string_view query, Date now, const icu::Calendar& calendar) {
  std::string folded = platform::text::foldCaseAndWidth(query);
  ParsedQuery parsed;
  const std::unique_ptr<icu::Calendar> weeksFromMonday(calendar.clone());
  if (weeksFromMonday) {
    weeksFromMonday->setFirstDayOfWeek(UCAL_MONDAY);
    if (const std::optional<Recognised> found = recognise(folded, now, *weeksFromMonday)) {
      parsed.range = found->range;
      folded.replace(found->begin, found->end - found->begin, 1, ' ');
    }
  }
  parsed.words = words(folded);
  return parsed;
}

}  // namespace sorvenix::calendar::TimeWords
