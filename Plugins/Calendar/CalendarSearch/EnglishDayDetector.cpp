// The text is cut into tokens (runs of letters, runs of ASCII digits, runs
// of whitespace, single other characters); the grammar's rules are tried at
// each token from the left, longest form first, and the first form that
// stands alone and names a real day wins.
#include "CalendarSearch/EnglishDayDetector.hpp"

#include "CalendarSearch/CalendarMath.hpp"
#include "CalendarSearch/DayMeaning.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace sorvenix::calendar {

namespace {

enum class Kind { word, number, space, other };

struct Token {
    Kind kind;
    std::size_t begin;
    std::size_t end;
};

Kind kindOf(UChar32 c) {
    if (c >= '0' && c <= '9') return Kind::number;
    if (c < 0) return Kind::other;
    if (u_isUWhiteSpace(c)) return Kind::space;
    // Other scripts' digits join words: they keep a match from touching
    // them, and no rule reads them.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(c) & U_GC_M_MASK) || u_isdigit(c))
        return Kind::word;
    return Kind::other;
}

std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t begin = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        const Kind kind = kindOf(c);
        if (kind != Kind::other && !tokens.empty() && tokens.back().kind == kind &&
            tokens.back().end == static_cast<std::size_t>(begin)) {
            tokens.back().end = static_cast<std::size_t>(i);
        } else {
            tokens.push_back({kind, static_cast<std::size_t>(begin), static_cast<std::size_t>(i)});
        }
    }
    return tokens;
}

struct Named {
    std::string_view word;
    int value;
};

// ICU's weekday numbers: Sunday 1 to Saturday 7.
constexpr Named weekdayNames[] = {{"sunday", 1},   {"monday", 2}, {"tuesday", 3},  {"wednesday", 4},
                                  {"thursday", 5}, {"friday", 6}, {"saturday", 7}};
constexpr Named weekdayAbbreviations[] = {{"sun", 1}, {"mon", 2},  {"tue", 3},   {"tues", 3}, {"wed", 4},
                                          {"thu", 5}, {"thur", 5}, {"thurs", 5}, {"fri", 6},  {"sat", 7}};
constexpr Named qualifiers[] = {{"this", 0}, {"next", 1}, {"last", -1}};
constexpr Named dayWords[] = {{"today", 0}, {"tonight", 0}, {"tomorrow", 1}, {"yesterday", -1}};
constexpr Named months[] = {
    {"january", 1}, {"february", 2}, {"march", 3},     {"april", 4},    {"may", 5},       {"june", 6},
    {"july", 7},    {"august", 8},   {"september", 9}, {"october", 10}, {"november", 11}, {"december", 12},
    {"jan", 1},     {"feb", 2},      {"mar", 3},       {"apr", 4},      {"jun", 6},       {"jul", 7},
    {"aug", 8},     {"sep", 9},      {"sept", 9},      {"oct", 10},     {"nov", 11},      {"dec", 12}};
constexpr Named ordinals[] = {{"st", 0}, {"nd", 0}, {"rd", 0}, {"th", 0}};
constexpr Named dayUnits[] = {{"day", 0}, {"days", 0}};

bool equalsIgnoringASCIICase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

using Meaning = detail::DayMeaning;

// A form read at some token: the tokens it covers and what it means.
struct Candidate {
    std::size_t first;
    std::size_t end;  // one past the last token
    Meaning meaning;
};

class Reader {
public:
    Reader(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

    std::size_t size() const { return tokens_.size(); }
    const Token& token(std::size_t i) const { return tokens_[i]; }

    bool is(std::size_t i, Kind kind) const { return i < tokens_.size() && tokens_[i].kind == kind; }
    bool isChar(std::size_t i, char c) const { return is(i, Kind::other) && textOf(i) == std::string_view(&c, 1); }

    bool isWord(std::size_t i, std::string_view lower) const {
        return is(i, Kind::word) && equalsIgnoringASCIICase(textOf(i), lower);
    }

    // The value of the named word at i.
    std::optional<int> named(std::size_t i, std::span<const Named> table) const {
        if (!is(i, Kind::word)) return std::nullopt;
        for (const Named& n : table)
            if (equalsIgnoringASCIICase(textOf(i), n.word)) return n.value;
        return std::nullopt;
    }

    // The number at i when it has minDigits to maxDigits digits.
    std::optional<int> number(std::size_t i, std::size_t minDigits, std::size_t maxDigits) const {
        if (!is(i, Kind::number)) return std::nullopt;
        const std::string_view digits = textOf(i);
        if (digits.size() < minDigits || digits.size() > maxDigits) return std::nullopt;
        int value = 0;
        for (char c : digits) value = value * 10 + (c - '0');
        return value;
    }

    // No letter or digit touches the tokens [first, end), nor a "/" or "-"
    // a digit at their edge.
    bool standsAlone(std::size_t first, std::size_t end) const {
        const auto touches = [&](std::size_t neighbour, std::size_t edge) {
            return is(neighbour, Kind::word) || is(neighbour, Kind::number) ||
                   (is(edge, Kind::number) && (isChar(neighbour, '/') || isChar(neighbour, '-')));
        };
        return !(first > 0 && touches(first - 1, first)) && !touches(end, end - 1);
    }

private:
    std::string_view textOf(std::size_t i) const {
        return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
    }

    std::string_view text_;
    std::vector<Token> tokens_;
};

// Appends the forms of a single day that start at token i, longest first.
void singleDays(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
    if (const auto days = r.named(i, dayWords)) out.push_back({i, i + 1, Meaning::daysFromToday(*days)});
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
    const std::size_t space = r.isChar(k, ',') ? k + 1 : k;
    if (r.is(space, Kind::space))
        if (const auto y = r.number(space + 1, 4, 4))
            out.push_back({first, space + 2, Meaning::date(*y, month, day)});
    out.push_back({first, k, Meaning::date(0, month, day)});
}

std::size_t afterOrdinal(const Reader& r, std::size_t k) { return r.named(k, ordinals) ? k + 1 : k; }
std::size_t afterDot(const Reader& r, std::size_t k) { return r.isChar(k, '.') ? k + 1 : k; }

// "march 15th, 2025"
void monthFirst(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
    const auto m = r.named(i, months);
    if (!m) return;
    const std::size_t space = afterDot(r, i + 1);
    if (!r.is(space, Kind::space)) return;
    if (const auto d = r.number(space + 1, 1, 2)) withOptionalYear(r, i, afterOrdinal(r, space + 2), *m, *d, out);
}

// "15th of march 2025"
void dayFirst(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
    const auto d = r.number(i, 1, 2);
    if (!d) return;
    const std::size_t space = afterOrdinal(r, i + 1);
    if (!r.is(space, Kind::space)) return;
    std::size_t at = space + 1;
    if (r.isWord(at, "of") && r.is(at + 1, Kind::space)) at += 2;
    if (const auto m = r.named(at, months)) withOptionalYear(r, i, afterDot(r, at + 1), *m, *d, out);
}

// "2025-03-15", "3/15/2025", "3/15/25", "3/15"
void numeric(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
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
        if (const auto yy = r.number(i + 4, 2, 2)) out.push_back({i, i + 5, Meaning::date(2000 + *yy, *m, *d)});
    }
    out.push_back({i, i + 3, Meaning::date(0, *m, *d)});
}

// "in 3 days", "3 days ago"
void relative(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
    if (r.isWord(i, "in") && r.is(i + 1, Kind::space) && r.is(i + 3, Kind::space) && r.named(i + 4, dayUnits))
        if (const auto n = r.number(i + 2, 1, 3)) out.push_back({i, i + 5, Meaning::daysFromToday(*n)});
    if (const auto n = r.number(i, 1, 3); n && r.is(i + 1, Kind::space) && r.named(i + 2, dayUnits) &&
                                          r.is(i + 3, Kind::space) && r.isWord(i + 4, "ago"))
        out.push_back({i, i + 5, Meaning::daysFromToday(-*n)});
}

void singles(const Reader& r, std::size_t i, std::vector<Candidate>& out) {
    singleDays(r, i, out);
    monthFirst(r, i, out);
    dayFirst(r, i, out);
    numeric(r, i, out);
}

// Every form that starts at token i, longest first where two overlap.
std::vector<Candidate> candidatesAt(const Reader& r, std::size_t i) {
    std::vector<Candidate> out;
    if (r.isWord(i, "on") && r.is(i + 1, Kind::space)) {
        singles(r, i + 2, out);
        for (Candidate& c : out) c.first = i;
    }
    singles(r, i, out);
    relative(r, i, out);
    return out;
}

}  // namespace

std::optional<EnglishDayDetector::Match> EnglishDayDetector::firstMatch(std::string_view text, Date now,
                                                                        const icu::Calendar& calendar) const {
    const Reader r(text, tokenize(text));
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (!r.is(i, Kind::word) && !r.is(i, Kind::number)) continue;
        for (const Candidate& c : candidatesAt(r, i)) {
            if (!r.standsAlone(c.first, c.end)) continue;
            // A day that does not exist, or that no Date can hold, is no match.
            const std::optional<UDate> date = detail::resolveDay(c.meaning, now, calendar);
            if (const std::optional<Date> instant = date ? detail::fromUDate(*date) : std::nullopt)
                return Match{r.token(c.first).begin, r.token(c.end - 1).end, *instant};
        }
    }
    return std::nullopt;
}

}  // namespace sorvenix::calendar
