/*
 * Merges five result sources into one flat list of rows and hashes such rows. rows() first filters
 * the second source's ids and groups the answers, then decides on collapsing, builds the file
 * section and joins the parts in display order. One Grouper serves the whole call and remembers
 * the addresses it has placed, so the order of its group() calls decides where an address given
 * twice appears.
 */
#include "plugin-host/ResultLayout.hpp"

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace sorvenix::host {
namespace {

using Row = ResultLayout::Row;

struct Group {
  std::string title;
  std::vector<std::string> addresses;
};

// Groups pairs by title in order of first appearance, skipping addresses
// that any grouping of the same layout has placed already.
class Grouper {
 public:
  std::vector<Group> group(const std::vector<const ResultLayout::Grouped*>& pairs) {
    std::vector<Group> groups;
    std::unordered_map<std::string, std::size_t> byTitle;
    for (const ResultLayout::Grouped* pair : pairs) {
      if (!placed_.insert(pair->address).second) continue;
      // The map holds indices because push_back may move the groups. groups.size() is read before
      // the push, so a new title gets the index its group is about to have.
      auto [at, isNew] = byTitle.try_emplace(pair->group, groups.size());
      if (isNew) groups.push_back(Group{pair->group, {}});
      groups[at->second].addresses.push_back(pair->address);
    }
    return groups;
  }

 private:
  std::unordered_set<std::string> placed_;
};

std::vector<const ResultLayout::Grouped*> pointers(
    std::initializer_list<const std::vector<ResultLayout::Grouped>*> lists) {
  // These point into the caller's vectors, which must stay unchanged until grouping is done.
  std::vector<const ResultLayout::Grouped*> all;
  for (const auto* list : lists) {
    for (const ResultLayout::Grouped& pair : *list) all.push_back(&pair);
  }
  return all;
}

void appendGroups(std::vector<Row>& rows, const std::vector<Group>& groups) {
  for (const Group& group : groups) {
    rows.emplace_back(ResultLayout::Header{group.title});
    for (const std::string& address : group.addresses) rows.emplace_back(ResultLayout::Item{address});
  }
}

}  // namespace

std::vector<Row> ResultLayout::rows(const std::vector<std::int32_t>& names, const std::vector<std::int32_t>& meaning,
                                    const std::vector<Grouped>& items, const std::vector<Grouped>& answers,
                                    const std::vector<Grouped>& leads, std::int64_t appsFirst, bool expanded,
                                    const std::string& filesTitle) {
  // Seeded with the names, so names {1, 2} and meaning {2, 3, 3} leave only {3}. Repeats within
  // names stay.
  std::unordered_set<std::int32_t> seen(names.begin(), names.end());
  std::vector<std::int32_t> meaningOnly;
  for (std::int32_t id : meaning) {
    if (seen.insert(id).second) meaningOnly.push_back(id);
  }

  Grouper grouper;
  const std::vector<Group> answerGroups = grouper.group(pointers({&answers}));

  // Leads and items are tested ungrouped, since their grouping depends on the file rows this
  // decision shapes.
  const bool collapsing = !expanded && names.size() > collapsedNames &&
                          (!meaningOnly.empty() || !items.empty() || !answerGroups.empty() || !leads.empty());
  const std::size_t shownNames = collapsing ? collapsedNames : names.size();

  std::vector<Row> fileRows;
  for (std::size_t i = 0; i < shownNames; ++i) fileRows.emplace_back(File{names[i]});

  std::vector<Row> appRows;
  if (!leads.empty() && appsFirst > 0) {
    // appsFirst is positive here, so the unsigned cast keeps its value, and the minimum stops the
    // lift at the names shown. With 12 names collapsed to 8 and appsFirst 3, 3 rows are lifted, 5
    // stay and More counts 4.
    const auto lifted =
        static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(appsFirst), fileRows.size()));
    appRows.assign(fileRows.begin(), fileRows.begin() + lifted);
    fileRows.erase(fileRows.begin(), fileRows.begin() + lifted);
  }
  if (collapsing) fileRows.emplace_back(More{static_cast<std::int64_t>(names.size() - collapsedNames)});
  for (std::int32_t id : meaningOnly) fileRows.emplace_back(File{id});

  std::vector<Group> leadGroups;
  std::vector<Group> itemGroups;
  // Leads are grouped before items, or an address in both would land below the files. With no file
  // rows, one call takes both, so a title they share makes one group.
  if (!fileRows.empty()) {
    leadGroups = grouper.group(pointers({&leads}));
    itemGroups = grouper.group(pointers({&items}));
  } else {
    itemGroups = grouper.group(pointers({&leads, &items}));
  }

  std::vector<Row> result;
  appendGroups(result, answerGroups);
  result.insert(result.end(), appRows.begin(), appRows.end());
  appendGroups(result, leadGroups);
  const bool grouped = !answerGroups.empty() || !leadGroups.empty() || !itemGroups.empty();
  if (grouped && !fileRows.empty()) result.emplace_back(Header{filesTitle});
  result.insert(result.end(), fileRows.begin(), fileRows.end());
  appendGroups(result, itemGroups);
  return result;
}

}  // namespace sorvenix::host

std::size_t std::hash<sorvenix::host::ResultLayout::Row>::operator()(
    const sorvenix::host::ResultLayout::Row& row) const noexcept {
  using Layout = sorvenix::host::ResultLayout;
  const std::size_t payload = std::visit(
      [](const auto& value) -> std::size_t {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, Layout::File>)
          return std::hash<std::int32_t>()(value.id);
        else if constexpr (std::is_same_v<T, Layout::Item>)
          return std::hash<std::string>()(value.address);
        else if constexpr (std::is_same_v<T, Layout::Header>)
          return std::hash<std::string>()(value.title);
        else
          return std::hash<std::int64_t>()(value.count);
      },
      row);
  // The variant index keeps cases with equal payload hashes apart, such as a File and a More.
  return payload * 31 + row.index();
}
