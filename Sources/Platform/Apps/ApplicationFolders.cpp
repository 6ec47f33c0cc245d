#include "Platform/Apps/ApplicationFolders.hpp"

#include <algorithm>
#include <cstdlib>

#include "Platform/Paths/Paths.hpp"

namespace sorvenix::platform::apps {

namespace {

void addFolder(std::vector<std::string>& folders, std::string base) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string folder = (base == "/" ? std::string() : base) + "/applications";
  if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
}

}  // namespace

std::vector<std::string> applicationFolders() {
  std::vector<std::string> folders;
  addFolder(folders, paths::dataHome());
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  const std::string_view list = dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share/:/usr/share/";
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t colon = std::min(list.find(':', start), list.size());
    const std::string_view entry = list.substr(start, colon - start);
    // Relative entries are invalid by the XDG rules and are ignored.
    if (!entry.empty() && entry.front() == '/') addFolder(folders, std::string(entry));
    start = colon + 1;
  }
  return folders;
}

}  // namespace sorvenix::platform::apps
