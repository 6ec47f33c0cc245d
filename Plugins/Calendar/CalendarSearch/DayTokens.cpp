/*
 * Finds the first phrase in a text that names a day. The text is cut into tokens, and at each word
 * or number the caller's forms propose candidates as token ranges with a meaning. A candidate
 * counts only if it stands apart from its neighbours and its meaning resolves to an instant; its
 * token range is then turned back into byte offsets.
 */
#include "CalendarSearch/DayTokens.hpp"

#include "CalendarSearch/CalendarMath.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace sorvenix::calendar::detail {

namespace {

Kind kindOf(UChar32 c) {
  if (c >= '0' && c <= '9') return Kind::number;
  // U8_NEXT yields a negative value for ill-formed bytes; as other, they split the words around
  // them.
  if (c < 0) return Kind::other;
  if (u_isUWhiteSpace(c)) return Kind::space;
  // Other scripts' digits join words: they keep a match from touching
  // them, and no rule reads them.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_M_MASK) || u_isdigit(c)) return Kind::word;
  return Kind::other;
}

// Only text is folded, so lower must already be in lower case; non-ASCII bytes have to match
// exactly.
bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  const auto length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    const int32_t begin = i;
    UChar32 c;
    U8_NEXT(text.data(), i, length, c);
    const Kind kind = kindOf(c);
    // Tokens of kind other are never merged, so rules can test punctuation one character at a
    // time: "3/15" gives 3, / and 15.
    if (kind != Kind::other && !tokens.empty() && tokens.back().kind == kind &&
        tokens.back().end == static_cast<std::size_t>(begin)) {
      tokens.back().end = static_cast<std::size_t>(i);
    } else {
      tokens.push_back({kind, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
    }
  }
  return tokens;
}

bool Reader::isWord(std::size_t i, std::string_view lower) const {
  return is(i, Kind::word) && equalsIgnoringASCIICase(textOf(i), lower);
}

std::optional<int> Reader::named(std::size_t i, std::span<const Named> table) const {
  if (!is(i, Kind::word)) return std::nullopt;
  for (const Named& n : table)
    if (equalsIgnoringASCIICase(textOf(i), n.word)) return n.value;
  return std::nullopt;
}

std::optional<int> Reader::number(std::size_t i, std::size_t minDigits, std::size_t maxDigits) const {
  if (!is(i, Kind::number)) return std::nullopt;
  const std::string_view digits = textOf(i);
  // The length limit also guards the int below: maxDigits must stay at 9 or less, since ten digits
  // can overflow it.
  if (digits.size() < minDigits || digits.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

bool Reader::standsAlone(std::size_t first, std::size_t end) const {
  const auto touches = [&](std::size_t neighbour, std::size_t edge) {
    return is(neighbour, Kind::word) || is(neighbour, Kind::number) ||
           (is(edge, Kind::number) && (isChar(neighbour, '/') || isChar(neighbour, '-')));
  };
  return !(first > 0 && touches(first - 1, first)) && !touches(end, end - 1);
}

std::vector<Candidate> ledForms(const Reader& r, std::size_t i, std::string_view lead, Append singles, Append counts) {
  std::vector<Candidate> out;
  // The form with its lead word goes first, so it is tried before the shorter readings from the
  // same token.
  if (r.isWord(i, lead) && r.is(i + 1, Kind::space)) {
    singles(r, i + 2, out);
    // Widens the match to include the lead word; this must run while out holds only the led
    // candidates.
    for (Candidate& c : out) c.first = i;
  }
  singles(r, i, out);
  counts(r, i, out);
  return out;
}

std::optional<DayDetector::Match> firstWordedDay(std::string_view text, Date now, const icu::Calendar& calendar,
                                                 const Forms& forms) {
  const Reader r(text, tokenize(text));
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!r.is(i, Kind::word) && !r.is(i, Kind::number)) continue;
    // The first candidate that passes wins, so the order in which forms lists them is their
    // priority.
    for (const Candidate& c : forms(r, i)) {
      if (!r.standsAlone(c.first, c.end)) continue;
      // A day that does not exist, or that no Date can hold, is no match.
      const std::optional<UDate> date = resolveDay(c.meaning, now, calendar);
      if (const std::optional<Date> instant = date ? fromUDate(*date) : std::nullopt)
        return DayDetector::Match{r.token(c.first).begin, r.token(c.end - 1).end, *instant};
    }
  }
  return std::nullopt;
}

}  // namespace sorvenix::calendar::detail
