/*
 * Turns catalog entries into update feeds and into entries with translated display texts, leaving
 * the original entry unchanged.
 */
#include "plugin-host/Packaging/UpdateRecords.hpp"

#include "Platform/Localization/PreferredLanguage.hpp"

namespace sorvenix::host {

PluginUpdateFeed PluginCatalog::Entry::feed() const {
  // Positional, so the order must follow PluginUpdateFeed's members; two swapped optional strings
  // would still compile.
  return {id, version, url, sha256, minimumHost, maximumHost, notes, size};
}

PluginCatalog::Entry PluginCatalog::Entry::translated(const std::string& language) const {
  if (!l10n) return *this;
  std::vector<std::string> candidates;
  for (const auto& [code, text] : *l10n) candidates.push_back(code);  // std::map: ascending
  // May repeat a code already in l10n, which is harmless: the pick is looked up by code, not by
  // index.
  candidates.push_back("en");
  const std::optional<std::size_t> best = platform::localization::bestLanguage(candidates, language);
  if (!best) return *this;
  const auto text = l10n->find(candidates[*best]);
  if (text == l10n->end()) return *this;
  Entry entry = *this;
  if (text->second.name && !text->second.name->empty()) entry.name = *text->second.name;
  if (text->second.summary && !text->second.summary->empty()) entry.summary = *text->second.summary;
  return entry;
}

}  // namespace sorvenix::host
