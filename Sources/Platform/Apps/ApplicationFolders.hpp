// Where applications are installed: the XDG application folders and the
// desktop files in them, named by their desktop file ids.
//
// A desktop file id is the file's path below its applications folder with
// each '/' turned into '-' ("kde4/okular.desktop" → "kde4-okular.desktop").
// When two folders hold the same id, the earlier folder's file is the one
// that counts (the user's own folder comes first and overrides the system's).
// Reads only the file system and the environment; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::apps {

// The name suffix of an application entry in these folders.
inline constexpr std::string_view applicationSuffix = ".desktop";

// $XDG_DATA_HOME/applications, then <dir>/applications for each entry of
// $XDG_DATA_DIRS (default "/usr/local/share:/usr/share"), in that order.
// Relative entries are ignored and a folder named twice is listed once.
std::vector<std::string> applicationFolders();

// The desktop file id of a path relative to its applications folder.
std::string desktopFileId(std::string_view relativePath);

struct DesktopFile {
  std::string id;    // the desktop file id
  std::string path;  // folder + "/" + relative path, links not resolved
};

// A folder that a listing read, with its modification time, to tell when the
// listing is out of date. A missing folder has the stamp 0.
struct FolderStamp {
  std::string path;
  long long stamp = 0;  // st_mtim in nanoseconds
};

struct DesktopFileListing {
  std::vector<DesktopFile> files;    // sorted by id, one per id
  std::vector<FolderStamp> folders;  // each folder given, then each sub-folder read
};

// Every "*.desktop" file below the folders (at most 8 folders deep, linked
// folders not followed; a linked file counts), one per id by folder
// precedence. Unreadable folders are skipped.
DesktopFileListing listDesktopFiles(const std::vector<std::string>& folders);

// Whether every folder still has its stamp: files added, removed or renamed
// in them since the listing change a stamp (edits in place do not).
bool isCurrent(const std::vector<FolderStamp>& folders);

}  // namespace sorvenix::platform::apps
