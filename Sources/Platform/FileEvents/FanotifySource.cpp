#include "Platform/FileEvents/FanotifySource.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEvents/ReadWaiting.hpp"

namespace sorvenix::platform::fileevents {

namespace {

constexpr std::uint64_t markMask = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_ONDIR;
constexpr std::uint64_t contentsMask = FAN_MODIFY | FAN_CLOSE_WRITE | FAN_ATTRIB;
constexpr std::uint32_t rootWatchMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Recent folders kept; the map is emptied when it grows past this.
constexpr std::size_t maxKnownFolders = 65536;
constexpr std::string_view deletedSuffix = " (deleted)";
// A folder elsewhere that has sent this many notifications is ignored by the
// kernel; at most this many folders are, until the next forgetting.
constexpr std::uint32_t ignoreAfterEvents = 16;
constexpr std::size_t maxIgnoredFolders = 1024;

std::uint64_t fsidOf(const std::string& path, int* error) {
  struct statfs fs {};
  if (statfs(path.c_str(), &fs) != 0) {
    *error = errno;
    return 0;
  }
  std::uint64_t id = 0;
  static_assert(sizeof(id) == sizeof(fs.f_fsid));
  std::memcpy(&id, &fs.f_fsid, sizeof(id));
  return id;
}

// The mount point of the mount holding path (a real path), found by going up
// until a folder is the root of its mount.
std::string mountPointOf(std::string path) {
  for (;;) {
    struct statx st {};
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &st) != 0) return {};
    if ((st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0) return {};
    if ((st.stx_attributes & STATX_ATTR_MOUNT_ROOT) || path == "/") return path;
    path = parentPath(path);
  }
}

// A descriptor on a file system for open_by_handle_at, opened per use: one
// kept open would delay the root's deletion event (its folder would stay
// referenced) and make unmounting it fail. Not O_PATH: open_by_handle_at
// refuses such descriptors (EBADF).
int openMount(const std::string& mountPoint) { return ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

// A file handle in storage aligned for struct file_handle.
struct HandleBuffer {
  file_handle header;
  unsigned char bytes[MAX_HANDLE_SZ];
};

}  // namespace

FanotifySource::FanotifySource(std::string root, std::string realRoot)
    : root_(std::move(root)), realRoot_(std::move(realRoot)) {}

FanotifySource::~FanotifySource() {
  if (fanotify_ >= 0) close(fanotify_);
  if (rootWatch_ >= 0) close(rootWatch_);
}

std::unique_ptr<FanotifySource> FanotifySource::open(const std::string& root, const std::vector<std::string>& mounts,
                                                     int* error, bool contents) {
  char real[PATH_MAX];
  if (!realpath(root.c_str(), real)) {
    *error = errno;
    return nullptr;
  }
  std::unique_ptr<FanotifySource> source(new FanotifySource(root, real));
  // The marks cover whole file systems, so the queue is shared with all
  // their activity: a bounded queue (16,384 events) would let a large
  // removal elsewhere overflow it and cost a rescan of the whole tree. The
  // thread reading it drops what lies outside the root at once, and the
  // queue's memory is charged to this process's control group.
  source->fanotify_ =
      fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE,
                    O_RDONLY | O_CLOEXEC | O_LARGEFILE);
  if (source->fanotify_ < 0) {
    *error = errno;
    return nullptr;
  }
  std::vector<std::string> places{root};
  places.insert(places.end(), mounts.begin(), mounts.end());
  for (const std::string& place : places) {
    const std::uint64_t fsid = fsidOf(place, error);
    if (fsid == 0) {
      if (*error == 0) *error = EOPNOTSUPP;  // a file system without an id has no handles either
      return nullptr;
    }
    bool marked = false;
    for (const FileSystem& fs : source->fileSystems_) marked |= fs.fsid == fsid;
    if (marked) continue;
    source->mask_ = contents ? markMask | contentsMask : markMask;
    if (fanotify_mark(source->fanotify_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, source->mask_, AT_FDCWD, place.c_str()) !=
        0) {
      *error = errno;
      return nullptr;
    }
    char realPlace[PATH_MAX];
    std::string mountPoint = realpath(place.c_str(), realPlace) ? mountPointOf(realPlace) : "";
    if (mountPoint.empty()) {
      *error = errno ? errno : EOPNOTSUPP;
      return nullptr;
    }
    source->fileSystems_.push_back({fsid, std::move(mountPoint)});
  }
  // Marks need CAP_SYS_ADMIN, resolving handles CAP_DAC_READ_SEARCH: try
  // the second on the root before relying on it.
  HandleBuffer handle{};
  handle.header.handle_bytes = MAX_HANDLE_SZ;
  int mountId = 0;
  if (name_to_handle_at(AT_FDCWD, real, &handle.header, &mountId, 0) != 0) {
    *error = errno;
    return nullptr;
  }
  const int mountFd = openMount(source->fileSystems_.front().mountPoint);
  const int probe = mountFd < 0 ? -1 : open_by_handle_at(mountFd, &handle.header, O_PATH | O_CLOEXEC);
  *error = errno;
  if (mountFd >= 0) close(mountFd);
  if (probe < 0) return nullptr;
  close(probe);
  *error = 0;
  source->rootWatch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (source->rootWatch_ >= 0) source->watchRoot();
  if (source->rootWd_ < 0) {
    *error = errno;
    return nullptr;
  }
  return source;
}

void FanotifySource::drain(EventSink& sink) {
  // On the stack, not thread_local: a static thread-local array would be
  // copied into every thread the process starts.
  alignas(fanotify_event_metadata) char buffer[64 * 1024];
  readWaiting(fanotify_, buffer, [&](const char* data, std::size_t size) { decode(data, size, sink); });
  drainRootWatch(sink);
}

void FanotifySource::decode(const char* data, std::size_t size, EventSink& sink) {
  std::size_t at = 0;
  while (at + sizeof(fanotify_event_metadata) <= size) {
    fanotify_event_metadata meta;
    std::memcpy(&meta, data + at, sizeof(meta));
    if (meta.vers != FANOTIFY_METADATA_VERSION || meta.event_len < sizeof(meta) || meta.metadata_len < sizeof(meta) ||
        meta.metadata_len > meta.event_len || at + meta.event_len > size) {
      break;
    }
    if (meta.fd >= 0) close(meta.fd);  // not sent with handle reporting; never leak one
    if (meta.mask & FAN_Q_OVERFLOW) {
      sink.log("[watch] fanotify queue overflowed: events were lost");
      sink.event(root_, eventflag::kernelDropped);
    } else {
      // Information records follow the metadata; the one with the folder's
      // handle and the name is what we need.
      std::size_t info = at + meta.metadata_len;
      const std::size_t end = at + meta.event_len;
      while (info + sizeof(fanotify_event_info_header) <= end) {
        fanotify_event_info_header header;
        std::memcpy(&header, data + info, sizeof(header));
        if (header.len < sizeof(header) || info + header.len > end) break;
        if (header.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
          decodeName(meta.mask, data + info, header.len, sink);
          break;
        }
        info += header.len;
      }
    }
    at += meta.event_len;
  }
}

// record: a fanotify_event_info_fid followed by the file handle and the
// name, length bytes in all.
void FanotifySource::decodeName(std::uint64_t mask, const char* record, std::size_t length, EventSink& sink) {
  constexpr std::size_t fsidAt = sizeof(fanotify_event_info_header);
  constexpr std::size_t handleAt = fsidAt + sizeof(std::uint64_t);
  constexpr std::size_t handleHeader = sizeof(file_handle);
  if (length < handleAt + handleHeader) return;
  std::uint64_t fsid;
  std::memcpy(&fsid, record + fsidAt, sizeof(fsid));
  file_handle header;
  std::memcpy(&header, record + handleAt, handleHeader);
  if (header.handle_bytes > MAX_HANDLE_SZ || handleAt + handleHeader + header.handle_bytes >= length) return;
  const char* name = record + handleAt + handleHeader + header.handle_bytes;
  const std::size_t nameRoom = length - (handleAt + handleHeader + header.handle_bytes);
  const std::string_view nameView(name, strnlen(name, nameRoom));
  if (nameView.empty() || nameView == ".") return;

  Folder& folder = folderAt(fsid, record + handleAt, handleHeader + header.handle_bytes);
  const bool isDir = (mask & FAN_ONDIR) != 0;
  if (folder.place == Folder::Place::inside) {
    const std::string path = childPath(spelled(folder.path), nameView);
    const EventFlags kind = isDir ? eventflag::itemIsDir : eventflag::itemIsFile;
    EventFlags flags = 0;
    if (mask & FAN_CREATE) flags |= eventflag::itemCreated;
    if (mask & FAN_DELETE) flags |= eventflag::itemRemoved;
    if (mask & (FAN_MOVED_FROM | FAN_MOVED_TO)) flags |= eventflag::itemRenamed;
    if (mask & (FAN_MODIFY | FAN_CLOSE_WRITE)) flags |= eventflag::itemModified;
    if (mask & FAN_ATTRIB) flags |= eventflag::itemInodeMetaMod;
    if (flags) sink.event(path, flags | kind);
  }
  if (isDir && (mask & (FAN_MOVED_FROM | FAN_MOVED_TO))) {
    forgetAfterRename(folder, nameView);
  } else if (folder.place == Folder::Place::elsewhere && ++folder.events == ignoreAfterEvents) {
    ignoreFolder(fsid, record + handleAt, handleHeader + header.handle_bytes);
  }
}

// A renamed folder takes its whole subtree to new paths. Only paths inside
// the root are used, so a rename elsewhere changes nothing that matters:
// what was outside stays outside (a folder moved into the root is also
// reported with a destination inside it, which forgets everything). Known
// folders are kept across such renames, so that changes in a folder deleted
// meanwhile can still be placed. A folder elsewhere holds neither the root
// nor anything inside it, so nothing renamed in it matters.
void FanotifySource::forgetAfterRename(const Folder& folder, std::string_view name) {
  switch (folder.place) {
    case Folder::Place::elsewhere:
      return;
    case Folder::Place::gone:
    case Folder::Place::inside:
      forgetFolders();
      return;
    case Folder::Place::holdsRoot: {
      const std::string entry = childPath(folder.path, name);
      if (isAtOrBelow(entry, realRoot_) || isAtOrBelow(realRoot_, entry)) forgetFolders();
      return;
    }
  }
}

void FanotifySource::forgetFolders() {
  folders_.clear();
  // Only ignore marks are on folders (the marks that report are on file
  // systems), so this removes just those.
  if (ignored_ > 0) fanotify_mark(fanotify_, FAN_MARK_FLUSH, 0, AT_FDCWD, nullptr);
  ignored_ = 0;
}

// Kernels before 6.0 refuse the mark; the folder then stays a cache hit.
void FanotifySource::ignoreFolder(std::uint64_t fsid, const char* handle, std::size_t handleLength) {
  if (ignored_ >= maxIgnoredFolders) return;
  for (const FileSystem& fs : fileSystems_) {
    if (fs.fsid != fsid) continue;
    HandleBuffer buffer;
    std::memcpy(&buffer, handle, handleLength);
    const int mountFd = openMount(fs.mountPoint);
    if (mountFd < 0) return;
    // Not O_PATH: fanotify_mark refuses such descriptors.
    const int fd = open_by_handle_at(mountFd, &buffer.header, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(mountFd);
    if (fd < 0) return;
    if (fanotify_mark(fanotify_, FAN_MARK_ADD | FAN_MARK_IGNORE_SURV, mask_ | FAN_ONDIR | FAN_EVENT_ON_CHILD, fd,
                      nullptr) == 0) {
      ++ignored_;
    }
    close(fd);
    return;
  }
}

FanotifySource::Folder& FanotifySource::folderAt(std::uint64_t fsid, const char* handle, std::size_t handleLength) {
  key_.assign(reinterpret_cast<const char*>(&fsid), sizeof(fsid));
  key_.append(handle, handleLength);
  auto it = folders_.find(key_);
  if (it != folders_.end()) return it->second;
  if (folders_.size() >= maxKnownFolders) forgetFolders();
  std::string path;
  for (const FileSystem& fs : fileSystems_) {
    if (fs.fsid == fsid) path = resolve(fs.mountPoint, handle, handleLength);
  }
  return folders_.emplace(key_, placed(std::move(path))).first->second;
}

// Where the folder at a real path lies ("" for one that is gone).
FanotifySource::Folder FanotifySource::placed(std::string real) const {
  if (real.empty()) return {Folder::Place::gone, {}};
  if (isAtOrBelow(real, realRoot_)) return {Folder::Place::inside, std::move(real)};
  if (isAtOrBelow(realRoot_, real)) return {Folder::Place::holdsRoot, std::move(real)};
  return {Folder::Place::elsewhere, {}};
}

// The folder's real path, or "" when it is gone.
std::string FanotifySource::resolve(const std::string& mountPoint, const char* handle, std::size_t handleLength) const {
  HandleBuffer buffer;
  std::memcpy(&buffer, handle, handleLength);
  const int mountFd = openMount(mountPoint);
  if (mountFd < 0) return {};
  const int fd = open_by_handle_at(mountFd, &buffer.header, O_PATH | O_CLOEXEC);
  close(mountFd);
  if (fd < 0) return {};  // ESTALE: the folder is gone
  char link[32];
  std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  const ssize_t n = readlink(link, target, sizeof(target));
  std::string real = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
  if (real.size() > deletedSuffix.size() && real.ends_with(deletedSuffix)) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_nlink == 0) real.clear();
  }
  close(fd);
  return real.empty() || real[0] != '/' ? std::string() : real;
}

// A real path at or below the real root, spelled below the root as given.
std::string FanotifySource::spelled(const std::string& real) const {
  if (realRoot_ == root_) return real;
  const std::string suffix = realRoot_ == "/" ? (real == "/" ? "" : real) : real.substr(realRoot_.size());
  if (root_ == "/") return suffix.empty() ? "/" : suffix;
  return root_ + suffix;
}

void FanotifySource::drainRootWatch(EventSink& sink) {
  alignas(inotify_event) char buffer[4096];
  readWaiting(rootWatch_, buffer, [&](const char* data, std::size_t size) {
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event ev;
      std::memcpy(&ev, data + at, sizeof(ev));
      at += sizeof(ev) + ev.len;
      if (ev.wd != rootWd_) continue;
      if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        sink.event(root_, eventflag::rootChanged | ((ev.mask & IN_UNMOUNT) ? eventflag::unmount : 0));
      }
      // The watch follows the folder that was the root; a folder now at the
      // root's path (if any) is the one to watch.
      if (ev.mask & (IN_MOVE_SELF | IN_IGNORED)) watchRoot();
    }
  });
}

void FanotifySource::watchRoot() {
  if (rootWd_ >= 0) inotify_rm_watch(rootWatch_, rootWd_);
  rootWd_ = inotify_add_watch(rootWatch_, root_.c_str(), rootWatchMask);
}

}  // namespace sorvenix::platform::fileevents
