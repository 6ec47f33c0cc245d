// The fanotify source: one mark per file system under the root (the root's
// own and each local disk file system mounted below it), reporting each
// created, removed or renamed name with the handle of its folder. A folder
// handle is turned into a path with open_by_handle_at against a descriptor of
// that file system. Where recent folders lie is kept (a bounded cache by
// handle: inside the root with their paths, holding the root, elsewhere, or
// gone), and forgotten whenever a folder inside the root, or one holding it,
// is renamed (its path, and those of everything below it, have changed).
// Notifications from outside the root are dropped; a folder elsewhere costs
// one resolution until the cache is next forgotten, not one per event, and a
// busy one is ignored by the kernel from then on (an ignore mark, removed
// with all others whenever the cache is forgotten: a folder moved into the
// root is reported with a destination inside it, which forgets everything,
// and the consumer lists a folder that moved in).
//
// Handles are resolved when a notification is read, so a path is where the
// folder is then, not where it was when the change happened: a change inside
// a folder that has since moved out of the tree is dropped, one inside a
// folder that has moved in is reported at its new place. The consumer looks
// at the present state of the folders it is told about, so either is right.
//
// A companion inotify watch on the root itself reports the root deleted,
// moved or unmounted (rootChanged). The kernel's queue is unbounded (the
// marks see the whole file system, whose unrelated activity must not force
// rescans of the tree); should it overflow all the same, that reports
// kernelDropped for the root.
//
// Paths are reported below the root as the caller spelled it, also when that
// spelling goes through symbolic links.
//
// Threads: used by the stream's thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Platform/FileEvents/EventSource.hpp"

namespace sorvenix::platform::fileevents {

class FanotifySource final : public EventSource {
 public:
  // Marks the file system of root and those of the mounts given (paths
  // below root). Null with *error set when fanotify cannot serve: EPERM
  // without the privileges (CAP_SYS_ADMIN for the marks and the unbounded
  // queue, CAP_DAC_READ_SEARCH for resolving handles), EINVAL or ENOSYS on kernels without folder
  // handles, ENODEV, EOPNOTSUPP or EXDEV on file systems without stable
  // handles, or the errno of root itself.
  // contents: also report writes (itemModified) and attribute changes
  // (itemInodeMetaMod).
  static std::unique_ptr<FanotifySource> open(const std::string& root, const std::vector<std::string>& mounts,
                                              int* error, bool contents = false);
  ~FanotifySource() override;

  Kind kind() const override { return Kind::fanotify; }
  std::vector<int> descriptors() const override { return {fanotify_, rootWatch_}; }
  void drain(EventSink& sink) override;

  // Passes on the events of a buffer of fanotify event records (for tests
  // that feed made-up records).
  void decode(const char* data, std::size_t size, EventSink& sink);

 private:
  struct FileSystem {
    std::uint64_t fsid;
    std::string mountPoint;  // where it is mounted (a real path)
  };

  // Where a folder lies, as seen when its handle was first resolved.
  struct Folder {
    enum class Place : std::uint8_t { inside, holdsRoot, elsewhere, gone };
    Place place;
    std::string path;          // its real path; kept only inside the root and for those holding it
    std::uint32_t events = 0;  // notifications seen from a folder elsewhere
  };

  FanotifySource(std::string root, std::string realRoot);
  void decodeName(std::uint64_t mask, const char* info, std::size_t length, EventSink& sink);
  Folder& folderAt(std::uint64_t fsid, const char* handle, std::size_t handleLength);
  std::string resolve(const std::string& mountPoint, const char* handle, std::size_t handleLength) const;
  Folder placed(std::string real) const;
  std::string spelled(const std::string& real) const;
  void forgetAfterRename(const Folder& folder, std::string_view name);
  void forgetFolders();
  void ignoreFolder(std::uint64_t fsid, const char* handle, std::size_t handleLength);
  void drainRootWatch(EventSink& sink);
  void watchRoot();

  const std::string root_;
  const std::string realRoot_;
  int fanotify_ = -1;
  int rootWatch_ = -1;  // inotify instance watching the root alone
  int rootWd_ = -1;
  std::vector<FileSystem> fileSystems_;
  // Folder handle (fsid and handle bytes) to where the folder lies.
  std::unordered_map<std::string, Folder> folders_;
  std::string key_;          // the handle being looked up; reused, so a look-up allocates nothing
  std::uint64_t mask_ = 0;   // what the file system marks report
  std::size_t ignored_ = 0;  // folders elsewhere given an ignore mark since the last forgetting
};

}  // namespace sorvenix::platform::fileevents
