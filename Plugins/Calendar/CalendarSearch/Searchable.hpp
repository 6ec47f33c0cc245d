// One searchable occurrence of a calendar event or reminder, and the answer
// to a parsed query over a list of them.
//
// An entry's text is its fields folded for case, diacritics and width, so
// "munchen" finds "München"; query words are folded the same way and match
// as plain substrings ("lunch" finds "lunches"). Entries are immutable
// values: several queries may search their own copies of a list at once.
#pragma once

#include "CalendarSearch/Dates.hpp"
#include "CalendarSearch/TimeWords.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::calendar {

class Searchable {
 public:
  // One result: the entry's id and the start of the occurrence chosen.
  struct Result {
    std::string id;
    std::optional<Date> start;

    bool operator==(const Result&) const = default;
  };

  // id is shared by all occurrences of an item; start is absent for an
  // item without a date. fields are the item's texts in the caller's
  // order; absent ones are dropped, the others (empty ones too) joined with
  // "\n" and folded, so no word spans two fields.
  Searchable(std::string id, std::optional<Date> start, const std::vector<std::optional<std::string>>& fields);

  // The entry of another occurrence with the same id and fields: the folded
  // text is shared, not made again, so a series of many occurrences holds
  // it once.
  Searchable withStart(std::optional<Date> start) const;

  const std::string& id() const { return id_; }
  const std::optional<Date>& start() const { return start_; }
  const std::string& text() const { return *text_; }

  // True when the text contains every word, folded; true for no words.
  bool has(const std::vector<std::string>& words) const;

  // The answer to a query: the entries inside the range (both ends
  // included; undated entries never are) that contain every word, ordered
  //  - with a range: by start, earliest first;
  //  - without: upcoming ones (start >= now) earliest first, then past
  //    ones latest first, then undated ones;
  // equal entries keeping their order in entries. Only the first entry of
  // each id stays (a recurring event by its next occurrence, or its latest
  // past one, or its earliest in the range), then the first limit.
  // Nothing for a query with neither range nor words, and nothing for a
  // limit of 0 or below.
  static std::vector<Result> found(const TimeWords::ParsedQuery& query, const std::vector<Searchable>& entries,
                                   Date now, int limit);

  // The ids of found's results, in the same order.
  static std::vector<std::string> find(const TimeWords::ParsedQuery& query, const std::vector<Searchable>& entries,
                                       Date now, int limit);

 private:
  bool hasFolded(const std::vector<std::string>& foldedWords) const;

  std::string id_;
  std::optional<Date> start_;
  std::shared_ptr<const std::string> text_;  // never null
};

}  // namespace sorvenix::calendar
