/*
 * Turns raw inotify records into sink events while keeping two tables, watch to path and path to
 * watch, in step with the tree. drain() reads the descriptor, decode() splits each read into
 * records, decodeOne() reports one record and adjusts the tables, and settle() finishes what can
 * be judged only after the last read. New watches go through folder(), whether the sweep or
 * watchTree() asks for them. The tables are shared between threads under mutex_; the pending move
 * and the re-arm flag belong to the draining thread.
 */
#include "Platform/FileEvents/InotifySource.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Platform/FileEvents/FolderWalk.hpp"
#include "Platform/FileEvents/ReadWaiting.hpp"

namespace sorvenix::platform::fileevents {

namespace {

// Names only: contents, metadata and access never change the tree's names.
constexpr std::uint32_t watchMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// Added to the names mask only when open() is called with contents set.
constexpr std::uint32_t contentsWatchMask = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

// Lets watchTree() send the folders of a walk through folder(), so the limit and the tables are
// handled in one place.
class WatchEach : public FolderVisitor {
 public:
  explicit WatchEach(FolderHook& hook) : hook_(hook) {}
  bool visit(const std::string& path, int) override {
    hook_.folder(path);
    return true;
  }

 private:
  FolderHook& hook_;
};

}  // namespace

std::unique_ptr<InotifySource> InotifySource::open(const std::string& root, std::unordered_set<std::string> skipMounts,
                                                   std::size_t watchLimit, int* error, bool contents) {
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // From here the source owns fd: the failure return below closes it through the destructor, after
  // errno has been saved.
  std::unique_ptr<InotifySource> source(new InotifySource(fd, root, std::move(skipMounts), watchLimit,
                                                          contents ? watchMask | contentsWatchMask : watchMask));
  // The root alone may be spelled through a link.
  const int wd = inotify_add_watch(fd, root.c_str(), source->mask_ & ~IN_DONT_FOLLOW);
  if (wd < 0) {
    *error = errno;
    return nullptr;
  }
  source->pathOfWatch_[wd] = root;
  source->watchOfPath_[root] = wd;
  return source;
}

InotifySource::InotifySource(int fd, std::string root, std::unordered_set<std::string> skipMounts,
                             std::size_t watchLimit, std::uint32_t mask)
    : fd_(fd), root_(std::move(root)), skipMounts_(std::move(skipMounts)), watchLimit_(watchLimit), mask_(mask) {}

InotifySource::~InotifySource() { close(fd_); }

void InotifySource::folder(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    // Watches being added on other threads count, so that the limit holds
    // exactly when the sweep watches folders in parallel.
    if (watchLimit_ != 0 && pathOfWatch_.size() + adding_ >= watchLimit_ && !watchOfPath_.count(path)) {
      refusedWatches_.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    ++adding_;
  }
  const int wd = inotify_add_watch(fd_, path.c_str(), path == root_ ? mask_ & ~IN_DONT_FOLLOW : mask_);
  // Saved at once, because taking the lock may change errno.
  const int error = errno;
  std::lock_guard lock(mutex_);
  // Given back under the same lock that records the watch, so no other thread finds it counted in
  // neither place. A failed watch gives its place back too.
  --adding_;
  if (wd < 0) {
    // ENOENT and ENOTDIR: gone meanwhile; EACCES: unreadable, as for the scan.
    if (error == ENOSPC) refusedWatches_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // A folder already watched under another path was renamed unseen.
  auto known = pathOfWatch_.find(wd);
  // inotify returns the same number for the same inode, so a known number with another path means
  // one folder under a new name. The old path is erased only while it still maps to this number;
  // it may since belong to another folder.
  if (known != pathOfWatch_.end() && known->second != path) {
    auto old = watchOfPath_.find(known->second);
    if (old != watchOfPath_.end() && old->second == wd) watchOfPath_.erase(old);
  }
  pathOfWatch_[wd] = path;
  watchOfPath_[path] = wd;
}

std::size_t InotifySource::watchCount() {
  std::lock_guard lock(mutex_);
  return pathOfWatch_.size();
}

void InotifySource::drain(EventSink& sink) {
  // Aligned for inotify_event, and large enough for many events per read.
  // On the stack, not thread_local: a static thread-local array would be
  // copied into every thread the process starts.
  alignas(inotify_event) char buffer[64 * 1024];
  // A rename whose halves arrive in two reads is still joined, because movedFrom_ outlives
  // decode() and settle() runs only after the last read.
  readWaiting(fd_, buffer, [&](const char* data, std::size_t size) { decode(data, size, sink); });
  settle(sink);
}

void InotifySource::decode(const char* data, std::size_t size, EventSink& sink) {
  std::size_t at = 0;
  while (at + sizeof(inotify_event) <= size) {
    inotify_event ev;
    // Copied out, since data handed in by a caller need not be aligned for the struct.
    std::memcpy(&ev, data + at, sizeof(ev));
    const std::size_t next = at + sizeof(ev) + ev.len;
    if (next > size) break;
    const char* name = data + at + sizeof(ev);
    // The kernel pads names with null bytes, which len counts. With a 16-byte header, len 16 and
    // the name "a.txt", the next record starts 32 bytes on, while the name passed is 5 characters.
    decodeOne(ev.wd, ev.mask, ev.cookie, std::string_view(name, strnlen(name, ev.len)), sink);
    at = next;
  }
}

// Returns a copy, because another thread may change the entry once the lock is released.
std::optional<std::string> InotifySource::pathOf(int wd) {
  std::lock_guard lock(mutex_);
  auto it = pathOfWatch_.find(wd);
  if (it == pathOfWatch_.end()) return std::nullopt;
  return it->second;
}

void InotifySource::decodeOne(int wd, std::uint32_t mask, std::uint32_t cookie, std::string_view name,
                              EventSink& sink) {
  if (mask & IN_Q_OVERFLOW) {
    sink.log("[watch] inotify queue overflowed: events were lost");
    // An overflow record belongs to no watch, so it is handled before any lookup and reported for
    // the root.
    sink.event(root_, eventflag::kernelDropped);
    rearm_ = true;
    return;
  }
  // The two halves of a rename are queued together: a folder's rename not
  // followed by its destination took the folder out of the tree.
  if (movedFrom_ && !((mask & IN_MOVED_TO) && cookie == movedFrom_->cookie)) settleMove();
  // The kernel has dropped this watch. Numbers that unwatchBelow() or unwatchAll() removed are
  // already out of the tables and find nothing here; the path entry goes only if no newer watch
  // has taken it.
  if (mask & IN_IGNORED) {
    std::lock_guard lock(mutex_);
    auto it = pathOfWatch_.find(wd);
    if (it != pathOfWatch_.end()) {
      auto byPath = watchOfPath_.find(it->second);
      if (byPath != watchOfPath_.end() && byPath->second == wd) watchOfPath_.erase(byPath);
      pathOfWatch_.erase(it);
    }
    return;
  }
  const std::optional<std::string> dir = pathOf(wd);
  // Records queued before their watch was removed can still arrive; without a path they are
  // dropped.
  if (!dir) return;
  if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
    // Other folders' own removal is reported by their parents.
    if (*dir == root_) {
      sink.event(root_, eventflag::rootChanged | ((mask & IN_UNMOUNT) ? eventflag::unmount : 0));
      rearm_ = true;
    }
    return;
  }
  // A record without a name concerns the watched folder itself, not an entry in it.
  if (name.empty()) return;
  const std::string path = childPath(*dir, name);
  const bool isDir = (mask & IN_ISDIR) != 0;
  const EventFlags kind = isDir ? eventflag::itemIsDir : eventflag::itemIsFile;
  if (mask & IN_CREATE) {
    sink.event(path, eventflag::itemCreated | kind);
    if (isDir) watchTree(path);
  }
  if (mask & IN_DELETE) sink.event(path, eventflag::itemRemoved | kind);
  if (mask & (IN_MODIFY | IN_CLOSE_WRITE)) sink.event(path, eventflag::itemModified | kind);
  if (mask & IN_ATTRIB) sink.event(path, eventflag::itemInodeMetaMod | kind);
  if (mask & IN_MOVED_FROM) {
    sink.event(path, eventflag::itemRenamed | kind);
    // Only folders wait for their second half, as only they have watches to rename or remove.
    if (isDir) movedFrom_ = PendingMove{cookie, path};
  }
  if (mask & IN_MOVED_TO) {
    sink.event(path, eventflag::itemRenamed | kind);
    if (isDir) {
      if (movedFrom_ && movedFrom_->cookie == cookie) {
        // Must come before watchTree(), so that the walk finds the moved folders already under
        // their new paths.
        renameWatches(movedFrom_->path, path);
        movedFrom_.reset();
      }
      // Moved in from outside, or created and renamed before its watch.
      watchTree(path);
    }
  }
}

void InotifySource::settle(EventSink& sink) {
  // Nothing more is waiting to be read, so a move still pending has no destination in this tree.
  if (movedFrom_) settleMove();
  if (rearm_) {
    rearm_ = false;
    // Old watches go first, so the walk starts from empty tables and no stale path survives.
    unwatchAll();
    struct stat st {};
    if (stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) watchTree(root_);
  }
  // Read after re-arming, so refusals met there are included. The count only grows: with 3
  // reported and 5 refused, the total 5 is logged once, and later calls stay quiet until it rises.
  const std::uint64_t refused = refusedWatches_.load(std::memory_order_relaxed);
  if (refused > reportedRefusals_) {
    sink.log("[watch] inotify watch limit reached: " + std::to_string(refused) +
             " folders could not be watched (fs.inotify.max_user_watches); changes there are "
             "lost, rescanning the tree");
    sink.event(root_, eventflag::kernelDropped);
    reportedRefusals_ = refused;
  }
}

void InotifySource::settleMove() {
  const std::string path = std::move(movedFrom_->path);
  movedFrom_.reset();
  unwatchBelow(path);
}

void InotifySource::watchTree(const std::string& path) {
  if (skipMounts_.count(path)) return;
  WatchEach visitor(*this);
  walkFolders({path}, skipMounts_, visitor);
}

// Replaces the leading part of each path and keeps the watch number: from "/r/a" to "/r/b",
// "/r/a/x" becomes "/r/b" + "/x". The new entries are inserted after the scan, so the loop does
// not meet them.
void InotifySource::renameWatches(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, int>> moved;
  for (auto it = watchOfPath_.lower_bound(from);
       it != watchOfPath_.end() && it->first.compare(0, from.size(), from) == 0;) {
    if (isAtOrBelow(it->first, from)) {
      moved.emplace_back(to + it->first.substr(from.size()), it->second);
      it = watchOfPath_.erase(it);
    } else {
      // A sibling such as "/r/a-x" shares the prefix and sorts between "/r/a" and "/r/a/x", so it
      // must be stepped over, not end the loop.
      ++it;
    }
  }
  for (auto& [path, wd] : moved) {
    pathOfWatch_[wd] = path;
    watchOfPath_[path] = wd;
  }
}

// Clears both tables under the lock and calls the kernel after releasing it, so other threads
// don't wait on those calls. The IN_IGNORED records that follow then match no entry.
void InotifySource::unwatchBelow(const std::string& path) {
  std::vector<int> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = watchOfPath_.lower_bound(path);
         it != watchOfPath_.end() && it->first.compare(0, path.size(), path) == 0;) {
      if (isAtOrBelow(it->first, path)) {
        gone.push_back(it->second);
        pathOfWatch_.erase(it->second);
        it = watchOfPath_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (int wd : gone) inotify_rm_watch(fd_, wd);
}

void InotifySource::unwatchAll() {
  std::vector<int> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto& [wd, path] : pathOfWatch_) gone.push_back(wd);
    pathOfWatch_.clear();
    watchOfPath_.clear();
  }
  for (int wd : gone) inotify_rm_watch(fd_, wd);
}

}  // namespace sorvenix::platform::fileevents
