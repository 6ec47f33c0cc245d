// The settings that a Settings extension bundle declares in its App Intents
// metadata, filed under the pane that the bundle's program links to most.
// Pure functions over the bundle's files, thread-safe.
#pragma once

#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/Pane.hpp"
#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <map>
#include <string>
#include <vector>

namespace sorvenix::settings::SettingsCatalog {

// The declared settings of the bundle at `bundle`, all of one pane of
// `panes` (pane id to pane), in entity-key text order: one per distinct
// display key, entity keys containing "DeepLink" left out. Empty when the
// bundle declares none, names no program, or its program links to no pane of
// `panes`. Never fails: unreadable or malformed files mean fewer records.
std::vector<Setting> declaredSettings(const std::string& bundle, const std::map<std::string, Pane>& panes,
                                      const Languages& languages);

}  // namespace sorvenix::settings::SettingsCatalog
