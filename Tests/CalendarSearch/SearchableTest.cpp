// Searchable: folding of the entry text, the word test, and the order and
// de-duplication of found on one list of entries.
#include "CalendarSearch/Searchable.hpp"

#include "CalendarTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvenix::calendar {
namespace {

using testing::instant;

// The instant taken as now by the table. The entry "now" starts at exactly this moment and is
// expected among the upcoming ones, so a start equal to it must not count as past.
const Date searchedAt = instant("2024-03-13T10:00+01:00");
// Monday to Monday. The entry "edge" starts at the very end and is still expected in this range.
const DateInterval thisWeek{instant("2024-03-11T00:00+01:00"), instant("2024-03-18T00:00+01:00")};
const DateInterval lastWeek{instant("2024-03-04T00:00+01:00"), instant("2024-03-11T00:00+01:00")};

// A null start makes an undated entry. A malformed one makes instant throw while the globals are
// being built, before any test runs.
Searchable entry(const char* id, const char* start, std::vector<std::optional<std::string>> fields) {
  // The explicit optional is needed because a bare Date and nullopt have no common type for the
  // conditional.
  return Searchable(id, start ? std::optional<Date>(instant(start)) : std::nullopt, fields);
}

// Occurrences in the order the calendar reader lists them.
const std::vector<Searchable> entries = {
    entry("weekly", "2024-03-07T09:00+01:00", {"Team sync", std::nullopt, "Room 4"}),  // last week
    entry("weekly", "2024-03-14T09:00+01:00", {"Team sync", std::nullopt, "Room 4"}),  // this week
    entry("weekly", "2024-03-21T09:00+01:00", {"Team sync", std::nullopt, "Room 4"}),  // next week
    entry("dentist", "2024-03-12T08:00+01:00", {"Dentist", "München"}),
    entry("now", "2024-03-13T10:00+01:00", {"Stand-up"}),
    entry("edge", "2024-03-18T00:00+01:00", {"Planning"}),  // exactly at this week's end
    entry("lunch-a", "2024-03-15T12:00+01:00", {"Lunch with Ana"}),
    entry("lunch-b", "2024-03-15T12:00+01:00", {"Lunches", "Café Ré"}),  // same start, listed later
    entry("todo", nullptr, {"Buy lunch", std::nullopt}),                 // undated reminder
    entry("old", "2023-11-02T18:00+01:00", {"Team dinner"}),
};

std::vector<std::string> ids(std::optional<DateInterval> range, std::vector<std::string> words, int limit = 50) {
  return Searchable::find(TimeWords::ParsedQuery{range, std::move(words)}, entries, searchedAt, limit);
}

// Expected ids are compared as whole lists, so a wrong order or a repeated id fails as surely as a
// missing one. For the word "n", "weekly" matches three times but is listed once, at its 14 March
// place between "now" and "lunch-a".
TEST(SearchableFound, OrderTable) {
  struct Case {
    const char* what;
    std::optional<DateInterval> range;
    std::vector<std::string> words;
    int limit;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"neither range nor words", std::nullopt, {}, 50, {}},
      {"range only: earliest first, the end included, one per id",
       thisWeek,
       {},
       50,
       {"dentist", "now", "weekly", "lunch-a", "lunch-b", "edge"}},
      {"last week holds the weekly event's earlier occurrence", lastWeek, {}, 50, {"weekly"}},
      {"words only: upcoming (from now on) earliest first, then past latest first, undated last",
       std::nullopt,
       {"n"},
       50,
       {"now", "weekly", "lunch-a", "lunch-b", "edge", "dentist", "old", "todo"}},
      {"plain substrings, folded on both sides", std::nullopt, {"LUNCH"}, 50, {"lunch-a", "lunch-b", "todo"}},
      {"equal starts keep their order", thisWeek, {"lunch"}, 50, {"lunch-a", "lunch-b"}},
      {"every word must occur", std::nullopt, {"team", "room"}, 50, {"weekly"}},
      {"diacritics ignored", std::nullopt, {"munchen"}, 50, {"dentist"}},
      {"upper case and diacritics in the word", std::nullopt, {"MÜNCHEN"}, 50, {"dentist"}},
      {"cafe finds café", std::nullopt, {"cafe", "re"}, 50, {"lunch-b"}},
      {"undated entries are never in a range", thisWeek, {"buy"}, 50, {}},
      {"limit cuts after de-duplication", std::nullopt, {"team"}, 1, {"weekly"}},
      {"limit 0", thisWeek, {}, 0, {}},
      {"a negative limit gives nothing", thisWeek, {}, -3, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ids(c.range, c.words, c.limit), c.expected) << c.what;
}

// Uses found rather than find because the id is the same for every occurrence; only the start
// tells which one was kept.
TEST(SearchableFound, RecurringEventShowsTheOccurrenceThatMatters) {
  // Gives nullopt unless there is exactly one result, so a repeated or missing event fails the
  // comparisons below too.
  const auto startOf = [](std::optional<DateInterval> range) {
    const auto results = Searchable::found(TimeWords::ParsedQuery{range, {"sync"}}, entries, searchedAt, 10);
    return results.size() == 1 ? results[0].start : std::nullopt;
  };
  EXPECT_EQ(startOf(std::nullopt), instant("2024-03-14T09:00+01:00"));  // the next one
  EXPECT_EQ(startOf(lastWeek), instant("2024-03-07T09:00+01:00"));
  // Later than all three occurrences, the last being 21 March, so none is upcoming.
  const Date later = instant("2024-04-01T00:00+02:00");
  const auto past = Searchable::found(TimeWords::ParsedQuery{std::nullopt, {"sync"}}, entries, later, 10);
  // Stops the test here on any other count, as indexing an empty result would be undefined.
  ASSERT_EQ(past.size(), 1u);
  EXPECT_EQ(past[0].start, instant("2024-03-21T09:00+01:00"));  // none upcoming: the latest
}

// An absent field adds nothing, not even a separator, while an empty one is still joined: "lunch",
// "" and "strasse" give two newlines in a row.
TEST(Searchable, TextJoinsPresentFieldsFolded) {
  const Searchable s("x", std::nullopt, {"Ｌｕｎｃｈ", std::nullopt, "", "Straße"});
  EXPECT_EQ(s.text(), "lunch\n\nstrasse");
  // With no words there is nothing that could fail to occur.
  EXPECT_TRUE(s.has({}));
  EXPECT_TRUE(s.has({"LUNCH", "STRASSE"}));
  // One matching word is not enough, since "dinner" is absent.
  EXPECT_FALSE(s.has({"lunch", "dinner"}));
  const Searchable empty("y", std::nullopt, {});
  EXPECT_EQ(empty.text(), "");
}

}  // namespace
}  // namespace sorvenix::calendar
