/*
 * Derives a text id for the file system holding a path by trying sources in turn: a folder entry
 * leading to the path's block device, then the statfs id, then "none".
 */
#include "Platform/FileEvents/HistoryId.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>

namespace sorvenix::platform::fileevents {

namespace {

// The name of the entry of folder that links to the block device dev.
std::string uuidOfDevice(const std::string& folder, dev_t dev) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    struct stat target {};
    // Flags of 0 follow the link, so target describes the device node itself; a dangling link
    // fails here and is passed over.
    if (fstatat(dirfd(dir), entry->d_name, &target, 0) != 0) continue;
    // st_rdev is the device a node stands for; st_dev would be the file system the node lies on.
    if (S_ISBLK(target.st_mode) && target.st_rdev == dev) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string fileSystemId(const std::string& path) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) return {};
  int words[2];
  static_assert(sizeof(words) == sizeof(fs.f_fsid));
  __builtin_memcpy(words, &fs.f_fsid, sizeof(words));
  if (words[0] == 0 && words[1] == 0) return {};
  // Two words of eight digits plus the terminator: 0x1a and 0x2 give "0000001a00000002".
  char text[17];
  std::snprintf(text, sizeof(text), "%08x%08x", static_cast<unsigned>(words[0]), static_cast<unsigned>(words[1]));
  return text;
}

}  // namespace

std::string historyId(const std::string& path, const std::string& byUuidFolder) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "none";
  std::string id = uuidOfDevice(byUuidFolder, st.st_dev);
  if (id.empty()) id = fileSystemId(path);
  return id.empty() ? "none" : id;
}

std::string historyId(const std::string& path) { return historyId(path, "/dev/disk/by-uuid"); }

}  // namespace sorvenix::platform::fileevents
