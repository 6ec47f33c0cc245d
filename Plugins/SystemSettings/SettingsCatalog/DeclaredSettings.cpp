/*
 * Builds the setting records of one bundle from three sources: the entities of its metadata, the
 * deep links inside its program and its string table. The links are tallied per known pane, and
 * the pane with the most becomes the home of every record. Each entity then yields a title from
 * its display key and, where its key matches one of that pane's anchors, a link to the anchor
 * itself. Without entities, a program or a link to a known pane the list is empty, while an entity
 * without a usable display key is skipped alone.
 */
#include "SystemSettings/SettingsCatalog/DeclaredSettings.hpp"

#include "SystemSettings/SettingsCatalog/ProgramLinks.hpp"
#include "SystemSettings/SettingsCatalog/PropertyList.hpp"
#include "SystemSettings/SettingsCatalog/StringTable.hpp"
#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Text/Text.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <set>
#include <unordered_map>

namespace sorvenix::settings::SettingsCatalog {
namespace json = boost::json;
namespace {

constexpr std::size_t maxMetadataBytes = 64u << 20;

// Per linked pane: the number of distinct links, and its anchors by their
// lower-cased form.
struct Tally {
  std::size_t links = 0;
  std::unordered_map<std::string, std::string> anchors;
};

// An empty or non-object "entities" gives nullopt just like an unreadable file, so the caller has
// one case to test.
std::optional<json::object> entitiesOf(const std::string& resources) {
  const std::optional<std::string> text =
      platform::files::readRegularFile(resources + "/Metadata.appintents/extract.actionsdata", maxMetadataBytes);
  if (!text) return std::nullopt;
  std::optional<json::value> metadata = platform::json::readJSON(*text, 256);
  if (!metadata || !metadata->is_object()) return std::nullopt;
  json::value* entities = metadata->as_object().if_contains("entities");
  if (!entities || !entities->is_object() || entities->as_object().empty()) return std::nullopt;
  return std::move(entities->as_object());
}

// The bundle's program: a file directly in Contents/MacOS. A name that would
// lead elsewhere is no program of the bundle.
std::optional<std::string> programOf(const std::string& bundle) {
  const PropertyList info = PropertyList::read(bundle + "/Contents/Info.plist");
  const std::optional<std::string> name = info.root()["CFBundleExecutable"].string();
  if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos) {
    return std::nullopt;
  }
  return bundle + "/Contents/MacOS/" + *name;
}

bool isAnchorCharacter(char c) {
  // Links are ASCII, so letters and numbers are those of ASCII.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::map<std::string, Tally> tallies(const std::vector<std::string>& links, const std::map<std::string, Pane>& panes) {
  std::map<std::string, Tally> byPane;
  for (const std::string& link : links) {
    const std::string_view rest = std::string_view(link).substr(deepLinkPrefix.size());
    const std::size_t question = rest.find('?');
    // Without a question mark the count is npos and the whole rest is the pane id.
    const std::string paneId(rest.substr(0, question));
    if (!panes.contains(paneId)) continue;
    Tally& tally = byPane[paneId];
    ++tally.links;
    if (question == std::string_view::npos) continue;
    const std::string_view anchor = rest.substr(question + 1);
    // A link whose anchor is rejected here has already been counted, so it still speaks for its
    // pane.
    if (!anchor.empty() && std::all_of(anchor.begin(), anchor.end(), isAnchorCharacter)) {
      // Keyed in lower case to match entity keys whatever their case; of spellings differing only
      // in case, the last link's is kept.
      tally.anchors.insert_or_assign(platform::text::lowercase(anchor), std::string(anchor));
    }
  }
  return byPane;
}

// The pane with the most links; of equal counts the first in text order.
const std::pair<const std::string, Tally>* bestPane(const std::map<std::string, Tally>& byPane) {
  const std::pair<const std::string, Tally>* best = nullptr;
  for (const auto& entry : byPane) {
    if (!best || entry.second.links > best->second.links ||
        (entry.second.links == best->second.links && textLess(entry.first, best->first))) {
      best = &entry;
    }
  }
  return best;
}

std::string withoutEntityWord(std::string slug) {
  // Searches again from the start after each cut, so a word joined by the cut goes too:
  // "ententityity" becomes "entity", then empty.
  for (std::size_t at; (at = slug.find("entity")) != std::string::npos;) slug.erase(at, 6);
  return slug;
}

}  // namespace

std::vector<Setting> declaredSettings(const std::string& bundle, const std::map<std::string, Pane>& panes,
                                      const Languages& languages) {
  const std::string resources = bundle + "/Contents/Resources";
  const std::optional<json::object> entities = entitiesOf(resources);
  if (!entities) return {};
  const std::optional<std::string> program = programOf(bundle);
  if (!program) return {};
  // `best` will point into this map, so it must live until the records are made.
  const std::map<std::string, Tally> byPane = tallies(links(*program), panes);
  const auto* best = bestPane(byPane);
  if (!best) return {};
  const std::string& paneId = best->first;
  // Cannot throw: tallies keeps only ids that `panes` contains.
  const Pane& pane = panes.at(paneId);
  const StringTable strings = table(resources + "/Localizable.loctable");

  std::vector<std::string> keys;
  keys.reserve(entities->size());
  for (const auto& entity : *entities) keys.emplace_back(entity.key());
  // The order decides which entity survives when several share a display key: the first one here.
  sortTexts(keys);

  std::vector<Setting> records;
  std::set<std::string> usedDisplayKeys;
  for (const std::string& key : keys) {
    if (key.find("DeepLink") != std::string::npos) continue;
    const json::value& entity = entities->at(key);
    const json::object* entityObject = entity.if_object();
    const json::value* displayName = entityObject ? entityObject->if_contains("displayTypeName") : nullptr;
    const json::object* displayObject = displayName ? displayName->if_object() : nullptr;
    const json::value* displayKeyValue = displayObject ? displayObject->if_contains("key") : nullptr;
    if (!displayKeyValue || !displayKeyValue->is_string() || displayKeyValue->as_string().empty()) continue;
    const std::string displayKey(displayKeyValue->as_string());
    if (!usedDisplayKeys.insert(displayKey).second) continue;

    Texts titles = translations(displayKey, strings, languages);
    // The display key itself serves as the English title, unless translations already gave one.
    titles.try_emplace("en", displayKey);
    std::string url = std::string(deepLinkPrefix) + paneId;
    // A key "WiFiEntity" becomes "wifi" and finds an anchor spelled "WiFi", giving a link that
    // ends in "?WiFi"; without a match the link names the pane alone.
    const auto anchor = best->second.anchors.find(withoutEntityWord(platform::text::lowercase(key)));
    if (anchor != best->second.anchors.end()) url += "?" + anchor->second;
    records.push_back(
        {paneId + "#setting/" + key, Setting::Level::setting, std::move(url), std::move(titles), {}, pane.names});
  }
  return records;
}

}  // namespace sorvenix::settings::SettingsCatalog
