/*
 * Climbs from a folder toward the root and stops at the first level that looks like a plug-in's
 * bundle or project, judged by its name or by the entries it holds.
 */
#include "plugin-host/BundleFolders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "plugin-host/Packaging/PluginInstaller.hpp"
#include "plugin-host/PluginManifest.hpp"

namespace sorvenix::host {
namespace {

bool holdsEntry(const std::filesystem::path& folder, std::string_view name) {
  // lstat does not follow links, so even a dangling link of that name counts as an entry.
  struct stat status {};
  return ::lstat((folder / name).c_str(), &status) == 0;
}

bool holdsExecutableFile(const std::filesystem::path& folder) {
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(listing)) {
    struct stat status {};
    // Links are skipped here, and an execute bit for owner, group or others is enough.
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & 0111) != 0) {
      found = true;
      break;
    }
  }
  ::closedir(listing);
  return found;
}

bool isBundleOrProject(const std::filesystem::path& folder) {
  return folder.extension() == "." + std::string(PluginInstaller::bundleExtension) ||
         holdsEntry(folder, PluginManifest::fileName) ||
         (holdsEntry(folder, "Info.plist") && holdsExecutableFile(folder));
}

}  // namespace

bool liesInPluginBundle(const std::string& folder) {
  for (std::filesystem::path at(folder);; at = at.parent_path()) {
    if (isBundleOrProject(at)) return true;
    // The root is its own parent, as is the empty path a relative folder ends at.
    if (at == at.parent_path()) return false;
  }
}

}  // namespace sorvenix::host
