// The searchable form of the published catalog and the ranked answer to a
// query over it.
//
// Texts are folded once, when entries are built (case, diacritics and width
// folded away, as Foundation folds them); a query folds only its own text and
// scans every entry with plain substring tests. Pure functions over values,
// thread-safe.
#pragma once

#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

// One published setting, ready to be searched.
struct SearchEntry {
  Setting setting;
  std::string title;        // the display title; never empty
  std::string foldedTitle;  // `title`, folded
  std::string searched;     // folded: every title, then every keywords text, joined with "\n"
  std::string pane;         // folded: every pane name, joined with "\n"
};

// The entry of `setting` shown under `title`.
SearchEntry makeEntry(Setting setting, std::string title);

// The entries that a publish of `settings` keeps, in published order: the
// settings sorted stably by level (pane, section, setting, label); those
// without a title in `language` left out; of settings whose lower-cased
// title and pane name in `language` agree, only the first.
std::vector<SearchEntry> publishedEntries(std::vector<Setting> settings, std::string_view language);

// The ids of the entries that match `query`, best first, at most `limit` (8
// when `automatic` and the limit is larger); nullopt when the query has no
// terms, or when `automatic` and its terms hold fewer than 2 characters in
// all: such a query is answered with no items and no cache time.
//
// An entry matches when a term occurs in its own texts (`searched`) and every
// term occurs there or in its pane's names. Matches are ordered by class
// (title equal to the query, title beginning with it, every term in the
// title, otherwise), then level, then the title's length in characters, then
// the title in text order; ties keep the entries' order. A negative limit
// counts as 0.
std::optional<std::vector<std::string>> rankedMatches(const std::vector<SearchEntry>& entries, std::string_view query,
                                                      std::int64_t limit, bool automatic);

}  // namespace sorvenix::settings
