// Internal: the reading that the date detector's sides for languages that
// put spaces between words share. The text is cut into tokens (runs of
// letters, runs of ASCII digits, runs of whitespace, single other
// characters); a side's grammar lists, at each token, the forms that start
// there, longest first; the first form that stands alone and names a real
// day wins.
#pragma once

#include "CalendarSearch/DayDetector.hpp"
#include "CalendarSearch/DayMeaning.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace sorvenix::calendar::detail {

enum class Kind { word, number, space, other };

struct Token {
  Kind kind;
  std::size_t begin;
  std::size_t end;
};

std::vector<Token> tokenize(std::string_view text);

// A word of a table and what it stands for. Words are lower case; the text
// compared with them is folded, or lower-cased here for ASCII letters.
struct Named {
  std::string_view word;
  int value;
};

// A form read at some token: the tokens it covers and what it means.
struct Candidate {
  std::size_t first;
  std::size_t end;  // one past the last token
  DayMeaning meaning;
};

class Reader {
 public:
  Reader(std::string_view text, std::vector<Token> tokens) : text_(text), tokens_(std::move(tokens)) {}

  std::size_t size() const { return tokens_.size(); }
  const Token& token(std::size_t i) const { return tokens_[i]; }

  bool is(std::size_t i, Kind kind) const { return i < tokens_.size() && tokens_[i].kind == kind; }
  bool isChar(std::size_t i, char c) const { return is(i, Kind::other) && textOf(i) == std::string_view(&c, 1); }
  bool isWord(std::size_t i, std::string_view lower) const;

  // The value of the named word at i.
  std::optional<int> named(std::size_t i, std::span<const Named> table) const;

  // The number at i when it has minDigits to maxDigits digits.
  std::optional<int> number(std::size_t i, std::size_t minDigits, std::size_t maxDigits) const;

  // No letter or digit touches the tokens [first, end), nor a "/" or "-"
  // a digit at their edge.
  bool standsAlone(std::size_t first, std::size_t end) const;

 private:
  std::string_view textOf(std::size_t i) const {
    return text_.substr(tokens_[i].begin, tokens_[i].end - tokens_[i].begin);
  }

  std::string_view text_;
  std::vector<Token> tokens_;
};

// Appends the forms of some kind that start at token i, longest first.
using Append = void (*)(const Reader& r, std::size_t i, std::vector<Candidate>& out);

// The forms of a grammar that start at token i, longest first where two
// overlap.
using Forms = std::function<std::vector<Candidate>(const Reader& r, std::size_t i)>;

// The forms that the languages share the shape of: at token i, the single
// days of `singles` after the word `lead` and a space ("on friday", "am
// Freitag", "el viernes"; the match takes the word in), then those of
// `singles` alone, then those of `counts` ("in 3 days").
std::vector<Candidate> ledForms(const Reader& r, std::size_t i, std::string_view lead, Append singles, Append counts);

// The first form of `forms` in text that stands alone and names a day that
// exists (and that a Date holds), resolved against now in calendar's zone.
std::optional<DayDetector::Match> firstWordedDay(std::string_view text, Date now, const icu::Calendar& calendar,
                                                 const Forms& forms);

}  // namespace sorvenix::calendar::detail
