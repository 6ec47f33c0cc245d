/*
 * Finds one application by probing for its file name in each application folder in turn, without
 * listing them, then chooses a display name from the parsed entry.
 */
#include "Platform/Apps/ApplicationLookup.hpp"

#include "Platform/Apps/ApplicationFolders.hpp"
#include "Platform/Apps/DesktopEntry.hpp"
#include "Platform/Apps/Languages.hpp"

#include <sys/stat.h>

namespace sorvenix::platform::apps {
namespace {

bool canNameFile(std::string_view id) {
  // The explicit length 2 puts the NUL character in the search set; an id holding one would
  // otherwise cut the path short at c_str().
  return !id.empty() && id[0] != '.' && id.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::optional<DesktopEntry> applicationEntry(std::string_view id) {
  if (!canNameFile(id)) return std::nullopt;
  const std::string fileName = std::string(id) + std::string(applicationSuffix);
  for (const std::string& folder : applicationFolders()) {
    const std::string path = folder + "/" + fileName;
    struct stat st {};
    // stat follows links, so a dangling link counts as absent and the search goes on to the next
    // folder.
    if (stat(path.c_str(), &st) != 0) continue;
    // The first folder that has the file decides, also when it hides the application.
    std::optional<DesktopEntry> entry = readDesktopEntry(path);
    if (!entry || entry->type != "Application" || entry->hidden) return std::nullopt;
    return entry;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> applicationDisplayName(std::string_view id, const std::vector<std::string>& languages) {
  const std::optional<DesktopEntry> entry = applicationEntry(id);
  if (!entry) return std::nullopt;
  for (const std::string& language : languages) {
    // An empty translation is passed over, so the next language gets its turn.
    if (auto name = entry->localizedName(language); name && !name->empty()) return name;
  }
  if (!entry->name.empty()) return entry->name;
  return std::string(id);
}

std::optional<std::string> applicationDisplayName(std::string_view id) {
  return applicationDisplayName(id, userLanguages());
}

}  // namespace sorvenix::platform::apps
