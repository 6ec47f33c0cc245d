// Parallel helpers of the file-event layer: a walk over the folders of a
// tree and a parallel loop over a range, both on the process's compute pool
// (concurrentPerform) with the caller taking part. The history sweep and the
// inotify arming use them; they read no file names beyond what telling
// folders apart needs.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvenix::platform::fileevents {

// Receives each folder a walk takes.
class FolderVisitor {
 public:
  virtual ~FolderVisitor() = default;
  // Called after the folder was opened and before it is listed, from any of
  // the walk's threads at once. fd is open on the folder during the call.
  // Returns false to leave the folder's subfolders alone.
  virtual bool visit(const std::string& path, int fd) = 0;
};

// Walks every folder at and below each start folder: links are not
// followed below the start folders, and a subfolder whose path is in skip (a mount point not to be
// entered) is neither visited nor entered. Folders that cannot be opened or
// listed are passed over. Returns when every folder has been visited.
void walkFolders(std::vector<std::string> starts, const std::unordered_set<std::string>& skip, FolderVisitor& visitor);

// The subfolders of one folder (links not followed, skip left out); empty
// when it cannot be listed.
std::vector<std::string> listSubfolders(const std::string& path, const std::unordered_set<std::string>& skip);

// Calls body(begin, end) over consecutive slices of [0, n), in parallel
// (at most four slices per processor, none below 256 items but the last).
void forEachSlice(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body);

// path + "/" + name, or "/" + name under the root folder "/".
std::string childPath(const std::string& path, std::string_view name);

// The folder holding path ("/" for a child of "/"); path must hold a "/".
std::string parentPath(const std::string& path);

// Whether path is root or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view root);

}  // namespace sorvenix::platform::fileevents
