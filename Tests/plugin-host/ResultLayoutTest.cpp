/*
 * Checks the order in which search results become rows: file ids, plug-in items and answers go in,
 * and one flat list of headers, files, items and a "more" row comes out. One table drives nearly
 * everything, each case giving the inputs and the complete expected list, so a wrong position
 * fails as surely as a missing row. The small helpers build those lists from id ranges.
 */
#include "plugin-host/ResultLayout.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <unordered_set>

namespace sorvenix::host {

// Readable failures: each row as its case and payload.
void PrintTo(const ResultLayout::Row& row, std::ostream* out) {
  // The branches must be if constexpr: the lambda is compiled once for each row type, and
  // value.id, for example, doesn't exist in a header.
  std::visit(
      [out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, ResultLayout::File>) *out << "file(" << value.id << ")";
        if constexpr (std::is_same_v<T, ResultLayout::Item>) *out << "item(" << value.address << ")";
        if constexpr (std::is_same_v<T, ResultLayout::Header>) *out << "header(" << value.title << ")";
        if constexpr (std::is_same_v<T, ResultLayout::More>) *out << "more(" << value.count << ")";
      },
      row);
}

namespace {

using Row = ResultLayout::Row;
using File = ResultLayout::File;
using Item = ResultLayout::Item;
using Header = ResultLayout::Header;
using More = ResultLayout::More;

// Both ends are included, so 3 to 8 gives six ids. The last id must not be smaller than the first
// less one, or the size would wrap around.
std::vector<std::int32_t> idRange(std::int32_t first, std::int32_t last) {
  std::vector<std::int32_t> list(static_cast<std::size_t>(last - first + 1));
  std::iota(list.begin(), list.end(), first);
  return list;
}

std::vector<Row> files(std::int32_t first, std::int32_t last) {
  std::vector<Row> rows;
  for (std::int32_t id : idRange(first, last)) rows.emplace_back(File{id});
  return rows;
}

// The left list is taken by value, so chained sums extend a copy and leave their operands alone.
std::vector<Row> operator+(std::vector<Row> a, const std::vector<Row>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ResultLayout, RowsOfEachCase) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> names;
    // Ids from a second source, placed after the names. Those already seen are dropped: {1, 2}
    // with {2, 3, 3, 4} gives files 1 to 4.
    std::vector<std::int32_t> meaning;
    // Each entry is an address and the title of the group it belongs to.
    std::vector<ResultLayout::Grouped> items;
    std::vector<ResultLayout::Grouped> answers;
    std::vector<ResultLayout::Grouped> leads;
    // How many of the first names move above the leads. It has no effect when there are no leads
    // or no file rows.
    std::int64_t appsFirst;
    // False limits the files to eight once other sections are present, and the rest is counted in
    // a More row: twelve names give eight files and More{4}. Files raised above the leads count
    // too, so nine names with two raised show 1 and 2, then 3 to 8, then More{1}.
    bool expanded;
    std::vector<Row> rows;
  };
  // Sections run answers, leads, files, items. Names alone get neither a header nor a limit.
  // Without file rows, leads and items share their groups, so both "Notes" entries meet under one
  // header. An address is kept in the first list that has it, and a group left empty by that gets
  // no header.
  const Case cases[] = {
      {"only name matches never collapse", idRange(1, 12), {}, {}, {}, {}, 0, false, files(1, 12)},
      {"an answer collapses twelve names",
       idRange(1, 12),
       {},
       {},
       {{"answer://w/1", "Weather"}},
       {},
       0,
       false,
       std::vector<Row>{Header{"Weather"}, Item{"answer://w/1"}, Header{"Files"}} + files(1, 8) +
           std::vector<Row>{More{4}}},
      {"expanded shows every name",
       idRange(1, 12),
       {},
       {},
       {{"answer://w/1", "Weather"}},
       {},
       0,
       true,
       std::vector<Row>{Header{"Weather"}, Item{"answer://w/1"}, Header{"Files"}} + files(1, 12)},
      {"applications rise above the leads",
       idRange(1, 9),
       {},
       {},
       {},
       {{"item://n/1", "Notes"}},
       2,
       false,
       files(1, 2) + std::vector<Row>{Header{"Notes"}, Item{"item://n/1"}, Header{"Files"}} + files(3, 8) +
           std::vector<Row>{More{1}}},
      {"applications without leads stay in the file section",
       idRange(1, 3),
       {},
       {},
       {{"answer://w/1", "Weather"}},
       {},
       2,
       false,
       std::vector<Row>{Header{"Weather"}, Item{"answer://w/1"}, Header{"Files"}} + files(1, 3)},
      {"second-source ids once, after the names", {1, 2}, {2, 3, 3, 4}, {}, {}, {}, 0, false, files(1, 4)},
      {"without file rows leads and items group together",
       {},
       {},
       {{"item://c/1", "Events"}, {"item://n/2", "Notes"}},
       {{"answer://w/1", "Weather"}},
       {{"item://n/1", "Notes"}},
       3,
       false,
       std::vector<Row>{Header{"Weather"}, Item{"answer://w/1"}, Header{"Notes"}, Item{"item://n/1"},
                        Item{"item://n/2"}, Header{"Events"}, Item{"item://c/1"}}},
      {"an address shown once, in its first list",
       {7},
       {},
       {{"item://x/1", "Notes"}},
       {{"item://x/1", "Weather"}},
       {{"item://x/1", "Leads"}},
       0,
       false,
       std::vector<Row>{Header{"Weather"}, Item{"item://x/1"}, Header{"Files"}, File{7}}},
      {"a group gathers its pairs at its first place",
       {7},
       {},
       {{"item://a", "G"}, {"item://b", "H"}, {"item://c", "G"}},
       {},
       {},
       0,
       false,
       std::vector<Row>{Header{"Files"}, File{7}, Header{"G"}, Item{"item://a"}, Item{"item://c"}, Header{"H"},
                        Item{"item://b"}}},
  };
  for (const Case& c : cases) {
    // "Files" is the title of the file section, passed in by the caller.
    EXPECT_EQ(ResultLayout::rows(c.names, c.meaning, c.items, c.answers, c.leads, c.appsFirst, c.expanded, "Files"),
              c.rows)
        << c.name;
  }
}

TEST(ResultLayout, RowsDifferByCaseAndPayload) {
  // Six rows with File{1} and Header{"x"} given twice leave four. Equal payloads in different
  // cases, such as File{1} and More{1}, must stay apart, which needs both hash and equality to
  // work on rows.
  const std::unordered_set<Row> rows{File{1}, More{1}, Item{"x"}, Header{"x"}, File{1}, Header{"x"}};
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_NE(Row(Item{"x"}), Row(Header{"x"}));
}

}  // namespace
}  // namespace sorvenix::host
