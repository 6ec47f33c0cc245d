/*
 * Reads a Settings extension bundle into a Pane and turns its names into records. Info.plist
 * decides first whether the bundle counts as a pane; the translated names then come from the
 * information table, with the sidebar names as a second source, and Info.plist's own name is
 * weighed last. The order matters, since each step works on the names the earlier ones left. The
 * name records are built later from those names without touching the files again.
 */
#include "SystemSettings/SettingsCatalog/Pane.hpp"

#include "SystemSettings/SettingsCatalog/StringTable.hpp"

#include <algorithm>

namespace sorvenix::settings {
namespace {

constexpr std::string_view settingsExtensionPoint = "com.apple.Settings.extension";

// The names of the information table: those of the display name, else those
// of the bundle name.
Texts informationNames(const std::string& resources, const Languages& languages) {
  const StringTable info = SettingsCatalog::table(resources + "/InfoPlist.loctable");
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    Texts names = SettingsCatalog::translations(key, info, languages);
    if (!names.empty()) return names;
  }
  return {};
}

// The distinct translated sidebar names of the representations, in order.
std::vector<Texts> sidebarNames(const std::string& resources, PlistNode attributes, const Languages& languages) {
  std::vector<Texts> names;
  // One element that is not a dictionary makes the whole list nullopt, so no sidebar name is taken
  // then.
  const std::optional<std::vector<PlistNode>> representations = attributes["representations"].dictionaries();
  if (!representations) return names;
  const StringTable strings = SettingsCatalog::table(resources + "/Localizable.loctable");
  for (const PlistNode representation : *representations) {
    const std::optional<std::string> sidebarName = representation["sidebar-name"].string();
    if (!sidebarName) continue;
    Texts translated = SettingsCatalog::translations(*sidebarName, strings, languages);
    // Whole sets of translations are compared, so two names alike in English but different in
    // German both stay.
    if (!translated.empty() && std::find(names.begin(), names.end(), translated) == names.end()) {
      names.push_back(std::move(translated));
    }
  }
  return names;
}

// Info.plist's own English name is no name of the pane when it is empty or
// one of the system's placeholder forms.
bool isPlaceholderName(std::string_view name) {
  return name.empty() || name.ends_with("Extension") || name.ends_with("Preferences") || name == "FollowUps";
}

}  // namespace

std::optional<Pane> Pane::at(const std::string& bundle, const Languages& languages) {
  const PropertyList info = PropertyList::read(bundle + "/Contents/Info.plist");
  const PlistNode root = info.root();
  if (!root.isDictionary()) return std::nullopt;
  std::optional<std::string> id = root["CFBundleIdentifier"].string();
  const PlistNode extension = root.dictionary("EXAppExtensionAttributes");
  const std::optional<std::string> point = extension["EXExtensionPointIdentifier"].string();
  if (!id || !point || !point->starts_with(settingsExtensionPoint)) return std::nullopt;

  Pane pane;
  pane.id = std::move(*id);
  pane.resources = bundle + "/Contents/Resources";
  // The nodes read so far are views into info, which is freed on return, so the attributes need a
  // tree of their own.
  pane.attributes = PropertyList::copyOf(extension.dictionary("SettingsExtensionAttributes"));
  pane.names = informationNames(pane.resources, languages);
  pane.otherNames = sidebarNames(pane.resources, pane.attributes.root(), languages);
  // Without information names the first sidebar name is promoted, and it leaves the list so that
  // it does not appear twice.
  if (pane.names.empty() && !pane.otherNames.empty()) {
    pane.names = std::move(pane.otherNames.front());
    pane.otherNames.erase(pane.otherNames.begin());
  }
  std::erase(pane.otherNames, pane.names);

  const std::string english =
      root["CFBundleDisplayName"].string().value_or(root["CFBundleName"].string().value_or(std::string()));
  if (isPlaceholderName(english)) {
    // A placeholder clears the names only if no translation says anything else: a lone "en" name
    // "MouseExtension" is dropped when Info.plist also says "MouseExtension", but a further "de"
    // name "Maus" keeps the whole set.
    const bool onlyThatName =
        std::all_of(pane.names.begin(), pane.names.end(), [&](const auto& name) { return name.second == english; });
    if (onlyThatName) pane.names.clear();
  } else if (!pane.names.contains("en")) {
    pane.names["en"] = english;
  }
  return pane;
}

std::vector<Setting> Pane::entries() const {
  std::vector<Setting> records;
  if (names.empty()) return records;
  const std::string url = std::string(deepLinkPrefix) + id;
  records.push_back({id, Setting::Level::pane, url, names, {}, {}});
  for (std::size_t n = 0; n < otherNames.size(); ++n) {
    records.push_back({id + "#name/" + std::to_string(n + 1), Setting::Level::pane, url, otherNames[n], {}, {}});
  }
  return records;
}

}  // namespace sorvenix::settings
