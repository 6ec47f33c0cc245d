#include "Platform/TextImporters/ImporterFolders.hpp"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "Platform/Paths/Paths.hpp"

namespace sorvenix::platform::importers {
namespace {

std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string systemImporterFolder() {
  const char* override = std::getenv("SORVENIX_IMPORTERS");
  if (override && override[0] == '/') return std::string(withoutTrailingSlashes(override));
  return std::string(defaultSystemImporterFolder);
}

std::string userImporterFolder() { return paths::dataHome() + "/sorvenix/Importers"; }

std::vector<std::string> importerBundlesIn(const std::string& folder) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
  if (!directory) return names;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name = entry->d_name;
    if (name.size() > importerSuffix.size() && name.ends_with(importerSuffix)) names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  const std::string prefix = std::string(withoutTrailingSlashes(folder)) + (folder == "/" ? "" : "/");
  for (std::string& name : names) name.insert(0, prefix);
  return names;
}

std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return "/";
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string importerName(std::string_view bundle) {
  std::string name = lastPathComponent(bundle);
  if (name.ends_with(importerSuffix)) name.resize(name.size() - importerSuffix.size());
  return name;
}

std::string infoPlistPath(std::string_view bundle) {
  return std::string(withoutTrailingSlashes(bundle)) + "/Contents/Info.plist";
}

std::string sharedObjectPath(std::string_view bundle) {
  return std::string(withoutTrailingSlashes(bundle)) + "/Contents/Linux/" + importerName(bundle) + ".so";
}

}  // namespace sorvenix::platform::importers
