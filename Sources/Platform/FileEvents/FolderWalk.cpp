#include "Platform/FileEvents/FolderWalk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"

namespace sorvenix::platform::fileevents {

namespace {

// A folder list shared by the walk's threads. A thread that finds the list
// empty waits while others are still listing, since they may add to it.
class WalkQueue {
 public:
  explicit WalkQueue(std::vector<std::string> starts) : stack_(std::move(starts)), starts_(stack_.size()) {}

  // The next folder; isStart tells a start folder from one found below.
  bool pop(std::string& path, bool& isStart) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !stack_.empty() || busy_ == 0; });
    if (stack_.empty()) return false;
    path = std::move(stack_.back());
    stack_.pop_back();
    isStart = stack_.size() < starts_;
    if (isStart) starts_ = stack_.size();
    ++busy_;
    return true;
  }

  void finish(std::vector<std::string>& found) {
    std::size_t added = found.size();
    bool done;
    {
      std::lock_guard lock(mutex_);
      for (std::string& p : found) stack_.push_back(std::move(p));
      --busy_;
      done = stack_.empty() && busy_ == 0;
    }
    found.clear();
    // Wake as many waiting threads as there is new work; all at the end.
    if (done || added > 1)
      changed_.notify_all();
    else if (added == 1)
      changed_.notify_one();
  }

  std::size_t waiting() {
    std::lock_guard lock(mutex_);
    return stack_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  std::vector<std::string> stack_;
  std::size_t starts_;  // the first starts_ folders of stack_ are start folders
  int busy_ = 0;
};

bool isFolder(int dirFd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat st {};
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// Opens, visits and lists one folder; its subfolders go to found. A start
// folder may be reached through a link (a root spelled that way); folders
// found below never are.
void takeFolder(const std::string& path, bool isStart, const std::unordered_set<std::string>& skip,
                FolderVisitor& visitor, std::vector<char>& buffer, std::vector<std::string>& found) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (isStart ? 0 : O_NOFOLLOW));
  if (fd < 0) return;
  if (visitor.visit(path, fd)) {
    for (;;) {
      const ssize_t n = getdents64(fd, buffer.data(), buffer.size());
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* entry = reinterpret_cast<dirent64*>(buffer.data() + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        if (!isFolder(fd, name, entry->d_type)) continue;
        std::string child = childPath(path, name);
        if (!skip.count(child)) found.push_back(std::move(child));
      }
    }
  }
  close(fd);
}

class ListOnly : public FolderVisitor {
 public:
  bool visit(const std::string&, int) override { return true; }
};

void walkWorker(WalkQueue& queue, const std::unordered_set<std::string>& skip, FolderVisitor& visitor) {
  std::vector<char> buffer(32 * 1024);
  std::vector<std::string> found;
  std::string path;
  bool isStart = false;
  while (queue.pop(path, isStart)) {
    takeFolder(path, isStart, skip, visitor, buffer, found);
    queue.finish(found);
  }
}

}  // namespace

void walkFolders(std::vector<std::string> starts, const std::unordered_set<std::string>& skip, FolderVisitor& visitor) {
  WalkQueue queue(std::move(starts));
  // Most walks are of a new folder holding a few others: the caller walks
  // alone until the list shows there is work to share.
  constexpr std::size_t shareAt = 2;
  {
    std::vector<char> buffer(32 * 1024);
    std::vector<std::string> found;
    std::string path;
    bool isStart = false;
    for (;;) {
      if (queue.waiting() > shareAt) break;
      if (!queue.pop(path, isStart)) return;
      takeFolder(path, isStart, skip, visitor, buffer, found);
      queue.finish(found);
    }
  }
  // A worker that finds the list empty waits for those still listing, which
  // are running iterations, so the loop finishes however busy the pool is.
  concurrentPerform(activeProcessorCount(), [&](std::int64_t) { walkWorker(queue, skip, visitor); });
}

std::vector<std::string> listSubfolders(const std::string& path, const std::unordered_set<std::string>& skip) {
  ListOnly visitor;
  std::vector<char> buffer(32 * 1024);
  std::vector<std::string> found;
  takeFolder(path, true, skip, visitor, buffer, found);
  return found;
}

void forEachSlice(std::size_t n, const std::function<void(std::size_t, std::size_t)>& body) {
  constexpr std::size_t minSlice = 256;
  const std::size_t most = 4 * static_cast<std::size_t>(activeProcessorCount());
  const std::size_t slices = std::max<std::size_t>(1, std::min(most, n / minSlice));
  if (slices == 1) {
    if (n > 0) body(0, n);
    return;
  }
  const std::size_t slice = (n + slices - 1) / slices;
  concurrentPerform(static_cast<std::int64_t>(slices), [&](std::int64_t i) {
    const std::size_t begin = std::min(n, static_cast<std::size_t>(i) * slice);
    const std::size_t end = std::min(n, begin + slice);
    if (begin < end) body(begin, end);
  });
}

std::string childPath(const std::string& path, std::string_view name) {
  std::string child;
  child.reserve(path.size() + 1 + name.size());
  child = path;
  if (path != "/") child.push_back('/');
  child.append(name);
  return child;
}

std::string parentPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

bool isAtOrBelow(std::string_view path, std::string_view root) {
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() >= root.size() && path.compare(0, root.size(), root) == 0 &&
         (path.size() == root.size() || path[root.size()] == '/');
}

}  // namespace sorvenix::platform::fileevents
