// Reading the catalog of System Settings: every Settings extension bundle
// directly inside some folders becomes its pane's records (names, sections,
// declared settings, labels), panes ordered by English name.
//
// On macOS the bundles sit in two system folders. Elsewhere they exist only
// where someone copied them; SORVENIX_SETTINGS_FOLDERS (folders separated by
// ":") points the reader at such copies. No other source of panes is read.
//
// Thread-safe: a read keeps all its state in its own call, so reads may
// overlap.
#pragma once

#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <string>
#include <vector>

namespace sorvenix::settings::SettingsCatalog {

// "/System/Library/ExtensionKit/Extensions", then
// "/System/Library/CoreServices/Spotlight.app/Contents/Extensions".
const std::vector<std::string>& systemFolders();

// The folders that a `variable` value names: its non-empty ":"-separated
// parts, or systemFolders() when the value is absent or names none.
std::vector<std::string> foldersFrom(const char* variable);

// foldersFrom(SORVENIX_SETTINGS_FOLDERS).
std::vector<std::string> defaultFolders();

// The catalog of the bundles ("*.appex", the extension compared exactly)
// directly in `folders`, with texts in the supported languages and those of
// the language tags `alsoIn`. A pane id met again is skipped (the earlier
// folder, then the lower path, wins). Records of one pane stay together:
// names, sections, declared settings, then labels whose English title no
// earlier record of the pane has. Never fails; unreadable folders and files
// mean fewer records, possibly none.
std::vector<Setting> read(const std::vector<std::string>& folders, const std::vector<std::string>& alsoIn);

}  // namespace sorvenix::settings::SettingsCatalog
