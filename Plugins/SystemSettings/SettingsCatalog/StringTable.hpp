// String tables of Settings extension bundles and the lookup of a text in
// every language of a read.
//
// A ".loctable" file is a property list whose top level maps localisation
// names ("en", "de", "zh_CN") to that language's table of text key to value.
// Only string values are ever looked up, so only they are kept. Pure
// functions, thread-safe.
#pragma once

#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorvenix::settings {

// Localisation name to (text key to text).
using StringTable = std::map<std::string, std::unordered_map<std::string, std::string>>;

namespace SettingsCatalog {

// The string table in the property-list file at `path`: its top-level
// members whose values are dictionaries. Empty when the file cannot be read,
// does not parse or is not a dictionary.
StringTable table(const std::string& path);

// The texts that `table` holds for `key`, by language code: for each
// language, the first of its localisation names whose table has a non-empty
// text for the key. Languages without one are left out.
Texts translations(std::string_view key, const StringTable& table, const Languages& languages);

}  // namespace SettingsCatalog
}  // namespace sorvenix::settings
