// ResultLayout: the one ordered list of rows a result list shows for a
// search, made from its separate sources: plug-in answers, the installed
// applications among the name matches, plug-in items shown before the files
// ("leads"), the file section (name matches, collapsible, then further
// matches from a second source) and the other plug-in items.
//
// rows(...) gives, in this order:
//   1. each group of answers: Header(title), then its Item rows;
//   2. the first appsFirst name matches, lifted out of the file section, but
//      only when there are leads (without leads they head the file section);
//   3. each group of leads: Header(title) and its Item rows;
//   4. Header(filesTitle) when a group was shown (or follows) and the file
//      section is not empty; then the file section: File rows of the names
//      (only the first collapsedNames of them while collapsed, then
//      More(hidden count)), then File rows of the second source's ids that
//      are not names, each once;
//   5. each group of items: Header(title) and its Item rows. When the file
//      section is empty the leads are grouped together with the items here,
//      leads first, and step 3 shows nothing.
// Collapsed: not expanded, more than collapsedNames names, and anything else
// on the list (answers, leads, items, or second-source ids).
// Groups are made in order of first appearance of their titles; pairs with
// the same title join the group wherever they stand. An address is shown
// once, in the first of answers, leads, items that holds it.
//
// Pure data shaping; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace sorvenix::host {

struct ResultLayout {
  ResultLayout() = delete;

  static constexpr std::size_t collapsedNames = 8;

  // One file or folder, by its entry id in the file-name index.
  struct File {
    std::int32_t id = 0;
    friend bool operator==(const File&, const File&) = default;
  };
  // One plug-in item or answer, by its address.
  struct Item {
    std::string address;
    friend bool operator==(const Item&, const Item&) = default;
  };
  // A section title.
  struct Header {
    std::string title;
    friend bool operator==(const Header&, const Header&) = default;
  };
  // The number of name matches hidden by collapsing.
  struct More {
    std::int64_t count = 0;
    friend bool operator==(const More&, const More&) = default;
  };
  // Equal when case and payload are equal; hashable (std::hash below).
  using Row = std::variant<File, Item, Header, More>;

  // An item or answer with the title of the group it is shown in.
  struct Grouped {
    std::string address;
    std::string group;
  };

  static std::vector<Row> rows(const std::vector<std::int32_t>& names, const std::vector<std::int32_t>& meaning,
                               const std::vector<Grouped>& items, const std::vector<Grouped>& answers,
                               const std::vector<Grouped>& leads, std::int64_t appsFirst, bool expanded,
                               const std::string& filesTitle);
};

}  // namespace sorvenix::host

template <>
struct std::hash<sorvenix::host::ResultLayout::Row> {
  std::size_t operator()(const sorvenix::host::ResultLayout::Row& row) const noexcept;
};
