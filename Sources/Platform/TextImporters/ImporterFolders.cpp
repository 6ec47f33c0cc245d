/*
 * Builds importer paths as strings and finds bundles by listing folders. The system folder is the
 * first that qualifies of the environment's, the one beside the program and a fixed default; the
 * installed list joins its bundles with the user's. Bundles are picked by entry name alone, so a
 * listed one need not be a folder or hold the files that the path functions name.
 */
#include "Platform/TextImporters/ImporterFolders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::platform::importers {
namespace {

// A lone "/" is kept, so the root stays an absolute path.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string importersBesideProgram(std::string_view executable) {
  std::string_view folder = withoutTrailingSlashes(executable);
  // Each round drops the last component: /usr/local/bin/x becomes /usr/local/bin, then /usr/local.
  // For /bin/x nothing is left, and the result starts at the root with /lib.
  for (int up = 0; up < 2; ++up) {
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string_view::npos ? std::string_view() : folder.substr(0, slash);
  }
  return std::string(folder) + "/lib/sorvenix/importers";
}

std::string systemImporterFolder() {
  const char* override = std::getenv("SORVENIX_IMPORTERS");
  // An empty or relative value is passed over; an absolute one is taken without checking that the
  // folder exists.
  if (override && override[0] == '/') return std::string(withoutTrailingSlashes(override));
  if (const std::optional<std::string> executable = paths::runningExecutable()) {
    std::string beside = importersBesideProgram(*executable);
    struct stat info {};
    if (::stat(beside.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return beside;
  }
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
  // readdir promises no order. The comparison is bytewise, so capitals sort before small letters.
  std::sort(names.begin(), names.end());
  const std::string prefix = std::string(withoutTrailingSlashes(folder)) + (folder == "/" ? "" : "/");
  for (std::string& name : names) name.insert(0, prefix);
  return names;
}

std::vector<std::string> installedImporterBundles() {
  std::vector<std::string> bundles = importerBundlesIn(systemImporterFolder());
  const std::vector<std::string> user = importerBundlesIn(userImporterFolder());
  // Nothing is merged: a name present in both folders is listed twice, the system one first.
  bundles.insert(bundles.end(), user.begin(), user.end());
  return bundles;
}

std::string importerName(std::string_view bundle) {
  std::string name = paths::lastPathComponent(bundle);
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
