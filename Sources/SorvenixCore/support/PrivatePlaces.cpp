/*
 * Decides from path text and a few marker files whether a path belongs to this system's private
 * folders. folders() lists the places by scanning the data folder, while hold() goes the other
 * way: it tests one path and looks up marks just for the folder directly in the data folder that
 * the path runs through. Both work with folders as written and as resolved, so a link in the
 * environment's path does not hide a match.
 */
#include "SorvenixCore/support/PrivatePlaces.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::core {
namespace {

namespace paths = platform::paths;

// What only this system writes into an application's data folder.
constexpr std::array<const char*, 5> applicationMarks = {"index.bin", "agent.sock", "sorvenixd.lock",
                                                         "Plugins/state.json", "Plugins/.incoming"};

// lstat looks at the last step itself, so a dangling link still counts as present; a failed call
// counts as absent.
bool existsUnfollowed(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The forms a folder of the environment is compared in: as written
// (standardized) and resolved.
std::vector<std::string> formsOfFolder(const std::string& written) {
  std::vector<std::string> forms{paths::standardized(written)};
  if (auto real = paths::realPath(written); real && *real != forms.front()) forms.push_back(std::move(*real));
  return forms;
}

// The rest of `path` after `folder` ("" for the folder itself), or nothing
// when it does not lie there.
std::optional<std::string_view> restBelow(const std::string& folder, std::string_view path) {
  // An empty folder name or the root would take in every absolute path, so neither matches
  // anything.
  if (folder.empty() || folder == "/" || !path.starts_with(folder)) return std::nullopt;
  if (path.size() == folder.size()) return std::string_view();
  // The prefix must end at a whole step: /data2/x starts with /data but does not lie in it.
  if (path[folder.size()] != '/') return std::nullopt;
  return path.substr(folder.size() + 1);
}

std::string_view firstStep(std::string_view rest) { return rest.substr(0, rest.find('/')); }

// Whether the path `rest` below the data folder `data` lies in a private place.
bool privateInData(const std::string& data, std::string_view rest) {
  const std::string_view name = firstStep(rest);
  // rest is empty for the data folder itself, which is not private as a whole.
  if (name.empty() || name == "." || name == "..") return false;
  // This folder is judged by its next step alone: sorvenix/Containers/x is private, sorvenix/other
  // is not.
  if (name == "sorvenix") {
    rest.remove_prefix(name.size());
    if (rest.starts_with('/')) rest.remove_prefix(1);
    return firstStep(rest) == "Containers";
  }
  return PrivatePlaces::isApplicationData(data + "/" + std::string(name));
}

void addForms(std::vector<std::string>& list, const std::string& written) {
  for (std::string& form : formsOfFolder(written)) list.push_back(std::move(form));
}

}  // namespace

std::string PrivatePlaces::containersFolder(const std::string& dataHome) { return dataHome + "/sorvenix/Containers"; }

bool PrivatePlaces::isApplicationData(const std::string& folder) {
  return std::any_of(applicationMarks.begin(), applicationMarks.end(),
                     [&](const char* mark) { return existsUnfollowed(folder + "/" + mark); });
}

std::vector<std::string> PrivatePlaces::folders() {
  const std::string data = paths::dataHome();
  std::vector<std::string> list;
  addForms(list, containersFolder(data));
  if (const std::string cache = paths::cacheHome() + "/sorvenix"; existsUnfollowed(cache)) addForms(list, cache);
  // When the data folder cannot be opened, the list keeps just what was added above.
  if (DIR* listing = ::opendir(data.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string folder = data + "/" + std::string(name);
      if (isApplicationData(folder)) addForms(list, folder);
    }
    ::closedir(listing);
  }
  // std::unique drops only adjacent duplicates, so the list is sorted first.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

bool PrivatePlaces::hold(const std::string& path) {
  const std::string standard = paths::standardized(path);
  for (const std::string& data : formsOfFolder(paths::dataHome())) {
    if (const auto rest = restBelow(data, standard); rest && privateInData(data, *rest)) return true;
  }
  for (const std::string& cache : formsOfFolder(paths::cacheHome() + "/sorvenix")) {
    if (restBelow(cache, standard)) return true;
  }
  return false;
}

}  // namespace sorvenix::core
