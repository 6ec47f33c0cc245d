/*
 * Builds the catalog from extension bundles on disk. read lists the bundles, makes panes from
 * them, collects the declared settings of all bundles by pane id, sorts the panes and lets
 * composed join each pane's records. The panes must be gathered before any declared settings are
 * read, because declaredSettings is given the finished map.
 */
#include "SystemSettings/SettingsCatalog/SettingsCatalog.hpp"

#include "SystemSettings/SettingsCatalog/DeclaredSettings.hpp"
#include "SystemSettings/SettingsCatalog/FolderEntries.hpp"
#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/Pane.hpp"
#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include "Platform/Text/Text.hpp"

#include <cstdlib>
#include <map>
#include <unordered_set>

namespace sorvenix::settings::SettingsCatalog {
namespace {

// Keeps the order of the folders, which read relies on: the first bundle with a given pane id
// wins.
std::vector<std::string> bundlesIn(const std::vector<std::string>& folders) {
  std::vector<std::string> bundles;
  for (const std::string& folder : folders) {
    for (std::string& bundle : entriesWithExtension(folder, "appex")) bundles.push_back(std::move(bundle));
  }
  return bundles;
}

// The part before the first '#': "a.b#c" gives "a.b", and an id without '#' is returned whole. The
// result points into the argument, which must outlive it.
std::string_view paneIdOf(std::string_view recordId) { return recordId.substr(0, recordId.find('#')); }

// A pane's records in their final order; labels repeating an English title
// of the pane (in any case) are dropped.
std::vector<Setting> composed(const Pane& pane, std::vector<Setting> declared, const Languages& languages) {
  std::vector<Setting> records = pane.entries();
  for (Setting& section : pane.sections(languages)) records.push_back(std::move(section));
  for (Setting& setting : declared) records.push_back(std::move(setting));
  // Holds the lower-cased English titles of the records placed so far. Records without an English
  // title add nothing.
  std::unordered_set<std::string> known;
  for (const Setting& record : records) {
    if (const auto english = record.titles.find("en"); english != record.titles.end()) {
      known.insert(platform::text::lowercase(english->second));
    }
  }
  for (Setting& label : pane.labels(languages)) {
    // The insertion also remembers the label's own title, so of two labels "Sound" and "sound"
    // only the first stays. Each label must have an English title, as at throws without one.
    if (known.insert(platform::text::lowercase(label.titles.at("en"))).second) records.push_back(std::move(label));
  }
  return records;
}

}  // namespace

const std::vector<std::string>& systemFolders() {
  static const std::vector<std::string> folders = {"/System/Library/ExtensionKit/Extensions",
                                                   "/System/Library/CoreServices/Spotlight.app/Contents/Extensions"};
  return folders;
}

std::vector<std::string> foldersFrom(const char* variable) {
  std::vector<std::string> folders;
  // A null variable is treated like an empty one. Empty parts are skipped: ":/a::/b" gives "/a"
  // and "/b".
  for (std::string_view rest = variable ? variable : ""; !rest.empty();) {
    const std::size_t colon = rest.find(':');
    if (const std::string_view part = rest.substr(0, colon); !part.empty()) folders.emplace_back(part);
    // The last part needs its own case: npos + 1 wraps to 0, which would give the same rest again
    // and never end the loop.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return folders.empty() ? systemFolders() : folders;
}

std::vector<std::string> defaultFolders() { return foldersFrom(std::getenv("SORVENIX_SETTINGS_FOLDERS")); }

std::vector<Setting> read(const std::vector<std::string>& folders, const std::vector<std::string>& alsoIn) {
  const Languages readLanguages = languages(alsoIn);
  const std::vector<std::string> bundles = bundlesIn(folders);

  std::map<std::string, Pane> panes;
  std::vector<std::string> order;
  for (const std::string& bundle : bundles) {
    std::optional<Pane> pane = Pane::at(bundle, readLanguages);
    if (!pane || panes.contains(pane->id)) continue;
    order.push_back(pane->id);
    // The pane holds its own id, so the map key is a copy made before the pane is moved.
    std::string id = pane->id;
    panes.emplace(std::move(id), std::move(*pane));
  }

  std::map<std::string, std::vector<Setting>> declared;
  // Runs over all bundles, including those that gave no pane. A setting is filed under the pane
  // its id names, whichever bundle it came from; if that pane is not in the list, the setting is
  // not picked up below.
  for (const std::string& bundle : bundles) {
    for (Setting& setting : declaredSettings(bundle, panes, readLanguages)) {
      declared[std::string(paneIdOf(setting.id))].push_back(std::move(setting));
    }
  }

  // A pane without an English name sorts by its id. The sort is stable, so panes with equal names
  // stay in the order they were found.
  sortByText(order, [&](const std::string& id) -> const std::string& {
    const Texts& names = panes.at(id).names;
    const auto english = names.find("en");
    return english == names.end() ? id : english->second;
  });

  std::vector<Setting> catalog;
  for (const std::string& id : order) {
    const auto filed = declared.find(id);
    // Each id occurs once in the order, so its declared settings can be moved out instead of
    // copied.
    std::vector<Setting> records = composed(
        panes.at(id), filed == declared.end() ? std::vector<Setting>() : std::move(filed->second), readLanguages);
    for (Setting& record : records) catalog.push_back(std::move(record));
  }
  return catalog;
}

}  // namespace sorvenix::settings::SettingsCatalog
