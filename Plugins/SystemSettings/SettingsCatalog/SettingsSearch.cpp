/*
 * Turns settings into entries with texts folded in advance, and answers queries by filtering,
 * classifying and sorting them. publishedEntries chooses what is shown and has makeEntry prepare
 * each one. rankedMatches splits the query into terms, keeps the entries that pass matches, grades
 * them with matchClass and returns their ids. Query and entries must go through the same fold, or
 * the plain substring tests would miss texts that differ only in case or accents.
 */
#include "SystemSettings/SettingsCatalog/SettingsSearch.hpp"

#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>
#include <unordered_set>

namespace sorvenix::settings {
namespace text = platform::text;
namespace {

// The newline keeps a term from matching across two texts: "sound" and "output" are not found by
// "doutput". Terms are split at white space, so they hold no newline themselves.
std::string foldedJoin(const Texts& first, const Texts* second) {
  std::string joined;
  for (const Texts* texts : {&first, second}) {
    if (!texts) continue;
    for (const auto& entry : *texts) {
      if (!joined.empty()) joined += '\n';
      joined += entry.second;
    }
  }
  return text::foundationFold(joined);
}

// The query's terms: its folded text split at white space (Unicode White_Space).
std::vector<std::string> termsOf(std::string_view query) {
  return text::splitAtWhiteSpace(text::foundationFold(query));
}

bool contains(const std::string& haystack, const std::string& term) { return haystack.find(term) != std::string::npos; }

// Lower is better. For "sound", the title "sound" gives 0, "sound effects" 1, "alert sound" 2, and
// a match through keywords alone 3. Equality is tested first because an equal title also begins
// with the phrase.
int matchClass(const SearchEntry& entry, const std::vector<std::string>& terms, const std::string& phrase) {
  if (entry.foldedTitle == phrase) return 0;
  if (entry.foldedTitle.starts_with(phrase)) return 1;
  const bool allInTitle = std::all_of(terms.begin(), terms.end(),
                                      [&](const std::string& term) { return contains(entry.foldedTitle, term); });
  return allInTitle ? 2 : 3;
}

bool matches(const SearchEntry& entry, const std::vector<std::string>& terms) {
  // Without this condition a pane's name would bring up every setting in the pane. For a setting
  // "volume" in the pane "sound", the query "sound" does not match but "sound volume" does.
  const bool anyInOwnTexts =
      std::any_of(terms.begin(), terms.end(), [&](const std::string& term) { return contains(entry.searched, term); });
  return anyInOwnTexts && std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
           return contains(entry.searched, term) || contains(entry.pane, term);
         });
}

// The sort keys are computed once per match, not in each comparison. The pointer refers to the
// caller's entries, so a Match must not outlive them.
struct Match {
  int rank;
  int level;
  std::size_t titleLength;
  std::string titleOrder;
  const SearchEntry* entry;
};

}  // namespace

SearchEntry makeEntry(Setting setting, std::string title) {
  SearchEntry entry;
  entry.foldedTitle = text::foundationFold(title);
  entry.searched = foldedJoin(setting.titles, &setting.keywords);
  entry.pane = foldedJoin(setting.pane, nullptr);
  // The moves come last because the folds above still read both arguments.
  entry.title = std::move(title);
  entry.setting = std::move(setting);
  return entry;
}

std::vector<SearchEntry> publishedEntries(std::vector<Setting> settings, std::string_view language) {
  // A stable sort by level, made as one pass per level: there are four.
  std::vector<SearchEntry> entries;
  entries.reserve(settings.size());
  std::unordered_set<std::string> keys;
  for (const Setting::Level level :
       {Setting::Level::pane, Setting::Level::section, Setting::Level::setting, Setting::Level::label}) {
    for (Setting& setting : settings) {
      if (setting.level != level) continue;
      std::string title = setting.title(language);
      if (title.empty()) continue;
      // The newline keeps the two parts apart, so "ab" with "c" and "a" with "bc" remain different
      // keys. As the passes go by level, a pane wins over a section with the same key.
      std::string key = text::lowercase(title) + "\n" + setting.paneName(language).value_or(std::string());
      if (!keys.insert(std::move(key)).second) continue;
      // Moving leaves the level, a plain enum, unchanged, so the later passes still skip this
      // setting.
      entries.push_back(makeEntry(std::move(setting), std::move(title)));
    }
  }
  return entries;
}

std::optional<std::vector<std::string>> rankedMatches(const std::vector<SearchEntry>& entries, std::string_view query,
                                                      std::int64_t limit, bool automatic) {
  const std::vector<std::string> terms = termsOf(query);
  if (terms.empty()) return std::nullopt;
  // The phrase is the folded query with single spaces between terms, as titles are compared with
  // it. The joined form has no spaces and serves only for counting.
  std::string phrase;
  std::string joined;
  for (const std::string& term : terms) {
    if (!phrase.empty()) phrase += ' ';
    phrase += term;
    joined += term;
  }
  // "a b" counts as 2 characters and goes on, while "a" stops here.
  if (automatic && text::graphemeCount(joined) < 2) return std::nullopt;

  std::vector<Match> found;
  for (const SearchEntry& entry : entries) {
    if (!matches(entry, terms)) continue;
    found.push_back({matchClass(entry, terms, phrase), rawValue(entry.setting.level), text::graphemeCount(entry.title),
                     textOrderKey(entry.title), &entry});
  }
  std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.level != b.level) return a.level < b.level;
    if (a.titleLength != b.titleLength) return a.titleLength < b.titleLength;
    return a.titleOrder < b.titleOrder;
  });

  // An automatic limit of 20 becomes 8. A limit of -1 becomes 0 and gives an empty list, not
  // nullopt.
  std::int64_t wanted = std::max<std::int64_t>(limit, 0);
  if (automatic) wanted = std::min<std::int64_t>(wanted, 8);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < found.size() && static_cast<std::int64_t>(i) < wanted; ++i) {
    ids.push_back(found[i].entry->setting.id);
  }
  return ids;
}

}  // namespace sorvenix::settings
