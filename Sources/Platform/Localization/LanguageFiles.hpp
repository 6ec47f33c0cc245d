// Folders of per-language JSON files ("de.json", "zh-Hans.json"): the
// system's message catalogs and a plug-in bundle's l10n folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::localization {

inline constexpr std::string_view languageFileSuffix = ".json";

// The names of the entries directly in `folder` that end in ".json"
// (case-sensitive), without it, in ascending byte order. Empty when the
// folder is missing or cannot be listed. Thread-safe.
std::vector<std::string> languageFiles(const std::string& folder);

}  // namespace sorvenix::platform::localization
