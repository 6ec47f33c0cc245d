#include "Platform/FileEvents/HistorySweep.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "Platform/FileEvents/FolderWalk.hpp"

namespace sorvenix::platform::fileevents {

namespace {

std::int64_t nanoseconds(const statx_timestamp& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Collects results from several threads.
class Found {
 public:
  void add(std::vector<std::string>& local) {
    if (local.empty()) return;
    std::lock_guard lock(mutex_);
    for (std::string& p : local) paths_.push_back(std::move(p));
    local.clear();
  }
  std::vector<std::string> sorted() {
    std::sort(paths_.begin(), paths_.end());
    paths_.erase(std::unique(paths_.begin(), paths_.end()), paths_.end());
    return std::move(paths_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;  // guarded by mutex_
};

// Walk mode: every folder is opened anyway, so its ctime costs one fstat.
class SweepVisitor : public FolderVisitor {
 public:
  SweepVisitor(const SweepPlan& plan, Found* found) : plan_(plan), found_(found) {}
  bool visit(const std::string& path, int fd) override {
    if (plan_.hook) plan_.hook->folder(path);
    if (found_ && plan_.changedSince) {
      struct stat st {};
      if (fstat(fd, &st) == 0 && nanoseconds(st.st_ctim) >= *plan_.changedSince) {
        std::vector<std::string> one{path};
        found_->add(one);
      }
    }
    return true;
  }

 private:
  const SweepPlan& plan_;
  Found* found_;
};

// Known mode: one statx per known folder. A gone folder reports its parent,
// unless that is gone too (its own parent is then reported for it).
void checkKnown(const SweepPlan& plan, const std::vector<std::string>& folders, Found& found, Found& gone) {
  forEachSlice(folders.size(), [&](std::size_t begin, std::size_t end) {
    std::vector<std::string> changed, vanished;
    for (std::size_t i = begin; i < end; ++i) {
      const std::string& path = folders[i];
      if (plan.hook) plan.hook->folder(path);
      // The root may be spelled through a link; nothing below it is followed.
      const int follow = path == plan.root ? 0 : AT_SYMLINK_NOFOLLOW;
      struct statx st {};
      const int rc = statx(AT_FDCWD, path.c_str(), follow | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_CTIME, &st);
      if ((rc != 0 && (errno == ENOENT || errno == ENOTDIR)) || (rc == 0 && !S_ISDIR(st.stx_mode))) {
        if (path != plan.root) {
          changed.push_back(parentPath(path));
          vanished.push_back(path);
        }
      } else if (rc == 0 && nanoseconds(st.stx_ctime) >= *plan.changedSince) {
        changed.push_back(path);
      }
    }
    found.add(changed);
    gone.add(vanished);
  });
}

// Sees only new folders' subtrees: they get the hook, nothing is reported.
class HookOnly : public FolderVisitor {
 public:
  explicit HookOnly(FolderHook& hook) : hook_(hook) {}
  bool visit(const std::string& path, int) override {
    hook_.folder(path);
    return true;
  }

 private:
  FolderHook& hook_;
};

// Below the changed folders, the folders the known list lacks (created or
// moved in since it was made) go to the hook with their whole subtrees. A
// folder the list lacks has a parent that changed when it appeared, so
// listing the changed folders finds them all.
void hookUnknown(const SweepPlan& plan, const std::vector<std::string>& changed) {
  std::unordered_set<std::string> known(plan.knownFolders->begin(), plan.knownFolders->end());
  known.insert(plan.root);
  std::vector<std::string> unknown;
  for (const std::string& folder : changed) {
    for (std::string& child : listSubfolders(folder, plan.skipMounts)) {
      if (!known.count(child)) unknown.push_back(std::move(child));
    }
  }
  if (unknown.empty()) return;
  HookOnly visitor(*plan.hook);
  walkFolders(std::move(unknown), plan.skipMounts, visitor);
}

}  // namespace

std::vector<std::string> sweep(const SweepPlan& plan) {
  Found found;
  if (plan.knownFolders && plan.changedSince) {
    std::vector<std::string> folders;
    folders.reserve(plan.knownFolders->size() + 1);
    folders.push_back(plan.root);
    for (const std::string& p : *plan.knownFolders) {
      if (p != plan.root && isAtOrBelow(p, plan.root)) folders.push_back(p);
    }
    Found gone;
    checkKnown(plan, folders, found, gone);
    std::vector<std::string> changed = found.sorted();
    const std::vector<std::string> vanished = gone.sorted();
    std::erase_if(changed,
                  [&](const std::string& p) { return std::binary_search(vanished.begin(), vanished.end(), p); });
    if (plan.hook) hookUnknown(plan, changed);
    return changed;
  }
  if (!plan.changedSince && !plan.hook) return {};
  SweepVisitor visitor(plan, plan.changedSince ? &found : nullptr);
  walkFolders({plan.root}, plan.skipMounts, visitor);
  return found.sorted();
}

}  // namespace sorvenix::platform::fileevents
