/*
 * Cuts names and extensions out of path texts and uses them to pick the entries of one folder. The
 * extension test runs on the last component alone, so a dot in a parent folder's name has no
 * effect.
 */
#include "SystemSettings/SettingsCatalog/FolderEntries.hpp"

#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include <filesystem>
#include <system_error>

namespace sorvenix::settings {

std::string_view lastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string_view pathExtension(std::string_view path) {
  const std::string_view name = lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::vector<std::string> entriesWithExtension(const std::string& folder, std::string_view extension) {
  std::vector<std::string> paths;
  const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return {};
  for (const std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return {};
    const std::string name = entries->path().filename().string();
    if (pathExtension(name) == extension) paths.push_back(prefix + name);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the failure
  // shows here. Returning nothing keeps a partial listing from passing as a whole one.
  if (error) return {};
  sortTexts(paths);
  return paths;
}

}  // namespace sorvenix::settings
