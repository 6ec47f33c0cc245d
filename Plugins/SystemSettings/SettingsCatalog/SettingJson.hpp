// The JSON form of a Setting, as the cache file stores it: one object with
// "id", "level" (an integer 0 to 3), "url", "titles", "keywords" and "pane"
// (objects from language code to text). Pure functions, thread-safe.
#pragma once

#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <boost/json/value.hpp>

#include <optional>

namespace sorvenix::settings {

// The object with all six keys, in the order above.
boost::json::value toJson(const Setting& setting);

// The setting of `value`; nullopt when a key is missing or holds another
// type, a text map holds a value that is not a string, or "level" is not an
// integer from 0 to 3. Further keys are ignored.
std::optional<Setting> settingFromJson(const boost::json::value& value);

}  // namespace sorvenix::settings
