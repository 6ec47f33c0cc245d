/*
 * Lists the languages a folder has files for by cutting the suffix from matching entry names.
 */
#include "Platform/Localization/LanguageFiles.hpp"

#include <algorithm>
#include <filesystem>

namespace sorvenix::platform::localization {

std::vector<std::string> languageFiles(const std::string& folder) {
  std::vector<std::string> languages;
  std::error_code error;
  // With an error_code a failed step ends the loop instead of throwing.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.ends_with(languageFileSuffix))
      languages.push_back(name.substr(0, name.size() - languageFileSuffix.size()));
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(languages.begin(), languages.end());
  return languages;
}

}  // namespace sorvenix::platform::localization
