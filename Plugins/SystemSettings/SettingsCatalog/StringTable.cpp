/*
 * Loads the strings of a property list by localisation name and looks up one key in all languages
 * of a read.
 */
#include "SystemSettings/SettingsCatalog/StringTable.hpp"

#include "SystemSettings/SettingsCatalog/PropertyList.hpp"

namespace sorvenix::settings::SettingsCatalog {

StringTable table(const std::string& path) {
  const PropertyList list = PropertyList::read(path);
  StringTable result;
  list.root().forEachMember([&](const std::string& name, PlistNode language) {
    if (!language.isDictionary()) return;
    // Created before the texts are visited, so a dictionary without strings still gives an empty
    // table under its name.
    auto& texts = result[name];
    language.forEachMember([&](const std::string& key, PlistNode value) {
      if (std::optional<std::string> text = value.string()) texts.insert_or_assign(key, std::move(*text));
    });
  });
  return result;
}

Texts translations(std::string_view key, const StringTable& table, const Languages& languages) {
  Texts result;
  const std::string wanted(key);
  for (const Language& language : languages) {
    // The first usable name wins and ends the search. An empty text counts as missing: if "zh_CN"
    // has one and "zh" follows with a filled text, the latter is used.
    for (const std::string& name : language.system) {
      const auto texts = table.find(name);
      if (texts == table.end()) continue;
      const auto text = texts->second.find(wanted);
      if (text == texts->second.end() || text->second.empty()) continue;
      result[language.code] = text->second;
      break;
    }
  }
  return result;
}

}  // namespace sorvenix::settings::SettingsCatalog
