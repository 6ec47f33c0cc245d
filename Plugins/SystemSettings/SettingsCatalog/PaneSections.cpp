// The sections of a pane, from the search-terms files of its language
// folders.
#include "SystemSettings/SettingsCatalog/FolderEntries.hpp"
#include "SystemSettings/SettingsCatalog/Pane.hpp"
#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include <unordered_map>

namespace sorvenix::settings {
namespace {

struct Row {
  std::optional<std::string> title;  // present only when a non-empty text
  std::optional<std::string> index;
};

// Section key to its rows. A key whose value has no list of rows keeps its
// place with no rows: the file that holds it still wins the key.
using SearchTerms = std::unordered_map<std::string, std::vector<Row>>;

std::optional<std::string> nonEmptyText(PlistNode node) {
  std::optional<std::string> text = node.string();
  if (text && text->empty()) text.reset();
  return text;
}

std::vector<Row> rowsOf(PlistNode section) {
  std::vector<Row> rows;
  const std::optional<std::vector<PlistNode>> list = section["localizableStrings"].dictionaries();
  if (!list) return rows;
  rows.reserve(list->size());
  for (const PlistNode row : *list) rows.push_back({nonEmptyText(row["title"]), nonEmptyText(row["index"])});
  return rows;
}

// The merged search terms of one language folder; an earlier file (in path
// order) wins a key wholly.
SearchTerms searchTermsIn(const std::string& folder) {
  SearchTerms merged;
  for (const std::string& path : entriesWithExtension(folder, "searchTerms")) {
    const PropertyList file = PropertyList::read(path);
    file.root().forEachMember([&](const std::string& key, PlistNode value) {
      if (!merged.contains(key)) merged.emplace(key, rowsOf(value));
    });
  }
  return merged;
}

}  // namespace

std::vector<Setting> Pane::sections(const Languages& languages) const {
  // Language code to its table: the first localisation folder that has one.
  std::unordered_map<std::string, SearchTerms> tables;
  for (const Language& language : languages) {
    for (const std::string& name : language.system) {
      if (tables.contains(language.code)) break;
      SearchTerms terms = searchTermsIn(resources + "/" + name + ".lproj");
      if (!terms.empty()) tables.emplace(language.code, std::move(terms));
    }
  }
  std::vector<Setting> records;
  const auto english = tables.find("en");
  if (english == tables.end()) return records;

  std::vector<std::string> keys;
  keys.reserve(english->second.size());
  for (const auto& entry : english->second) keys.push_back(entry.first);
  sortTexts(keys);

  for (const std::string& key : keys) {
    const std::size_t rowCount = english->second.at(key).size();
    for (std::size_t i = 0; i < rowCount; ++i) {
      Setting record{id + "#section/" + key + "/" + std::to_string(i),
                     Setting::Level::section,
                     std::string(deepLinkPrefix) + id + "?" + key,
                     {},
                     {},
                     names};
      for (const Language& language : languages) {
        const auto table = tables.find(language.code);
        if (table == tables.end()) continue;
        const auto rows = table->second.find(key);
        if (rows == table->second.end() || i >= rows->second.size()) continue;
        const Row& row = rows->second[i];
        if (row.title) record.titles[language.code] = *row.title;
        if (row.index) record.keywords[language.code] = *row.index;
      }
      if (!record.titles.empty()) records.push_back(std::move(record));
    }
  }
  return records;
}

}  // namespace sorvenix::settings
