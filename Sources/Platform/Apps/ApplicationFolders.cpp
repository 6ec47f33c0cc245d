/*
 * Walks the application folders depth first, gathering in one Walk both the desktop files and a
 * stamp for each folder visited. An id belongs to the first file that yields it, so the order of
 * the given folders decides which file wins. The sort by id comes only after all folders are
 * walked. isCurrent later compares the stamps with the disk, which lets a caller keep a listing
 * until a folder changes.
 */
#include "Platform/Apps/ApplicationFolders.hpp"

#include "Platform/Paths/Paths.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace sorvenix::platform::apps {
namespace {

constexpr int maxDepth = 8;

long long stampOf(const struct stat& st) {
  return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

struct Walk {
  std::set<std::string> seenIds;  // ids taken by an earlier folder or file
  DesktopFileListing listing;

  void folder(const std::string& path, const std::string& relative, int depth) {
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Recorded before the existence check: a missing folder gets stamp 0, so creating it later
    // makes isCurrent return false.
    listing.folders.push_back({path, exists ? stampOf(st) : 0});
    if (!exists) return;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> subfolders;
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat est {};
      if (fstatat(dirfd(dir), e->d_name, &est, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(est.st_mode)) {
        if (depth < maxDepth) subfolders.push_back(name);
        continue;
      }
      if (name.size() <= 8 || !name.ends_with(".desktop")) continue;
      // The second fstatat follows the link and overwrites est, so a dangling link or a link to a
      // folder is skipped.
      if (S_ISLNK(est.st_mode) && (fstatat(dirfd(dir), e->d_name, &est, 0) != 0 || !S_ISREG(est.st_mode))) continue;
      if (!S_ISREG(est.st_mode) && !S_ISLNK(est.st_mode)) continue;
      std::string id = desktopFileId(relative + name);
      if (seenIds.insert(id).second) listing.files.push_back({std::move(id), path + "/" + name});
    }
    closedir(dir);
    // readdir gives no fixed order, and sorting settles which of two clashing files wins:
    // "a/b-c.desktop" and "a-b/c.desktop" both become "a-b-c.desktop", and "a" is walked first.
    // Recursing after closedir keeps one directory open at a time.
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& sub : subfolders) folder(path + "/" + sub, relative + sub + "/", depth + 1);
  }
};

}  // namespace

std::vector<std::string> applicationFolders() {
  std::vector<std::string> folders{paths::dataHome() + "/applications"};
  for (const std::string& dir : paths::dataDirs()) {
    if (dir.front() != '/') continue;
    std::string folder = (dir == "/" ? std::string() : dir) + "/applications";
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
  }
  return folders;
}

std::string desktopFileId(std::string_view relativePath) {
  std::string id(relativePath);
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

DesktopFileListing listDesktopFiles(const std::vector<std::string>& folders) {
  Walk walk;
  for (const auto& folder : folders) walk.folder(folder, "", 0);
  std::sort(walk.listing.files.begin(), walk.listing.files.end(),
            [](const DesktopFile& a, const DesktopFile& b) { return a.id < b.id; });
  return std::move(walk.listing);
}

bool isCurrent(const std::vector<FolderStamp>& folders) {
  for (const auto& folder : folders) {
    struct stat st {};
    const bool exists = stat(folder.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if ((exists ? stampOf(st) : 0) != folder.stamp) return false;
  }
  return true;
}

}  // namespace sorvenix::platform::apps
