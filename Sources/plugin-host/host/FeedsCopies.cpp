// Copies of the files plug-ins list under access.files, and the watchers
// that tell them when a source changes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "Platform/Files/CopyBytes.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "SorvenixCore/support/PrivatePlaces.hpp"
#include "plugin-host/host/PluginFeeds.hpp"

namespace sorvenix::host {

using kit::FileChange;

namespace {

constexpr double copiedFilesLatency = 3.0;

// The tilde is expanded before resolving, since a resolver would take it for an ordinary name.
// copy() compares the result letter for letter with the manifest's list.
std::string resolvedRequest(const std::string& path) {
  return PluginFileAccess::resolvePath(platform::paths::expandingTilde(path));
}

// The root is tested first because cutting at position 0 would give an empty string. "/a/b.txt"
// gives "/a", "/b.txt" gives "/", and "b.txt" gives an empty string.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Descriptor that closes itself.
struct Fd {
  // A negative value stands for a failed open, which the destructor then leaves alone.
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // Two copies would close the same number twice, and the second close could hit a descriptor
  // opened in between.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

// Makes `path` and its missing parents, each new one 0700.
void makeFolders(const std::string& path) {
  std::error_code error;
  std::string at;
  for (const auto& part : std::filesystem::path(path)) {
    // For "/a/b" the parts are "/", "a" and "b", so `at` grows from "/" to "/a" to "/a/b" without
    // a doubled slash.
    at = at.empty() || at == "/" ? at + part.string() : at + "/" + part.string();
    if (at == "/") continue;
    // A folder that already exists is accepted and keeps the mode it has.
    if (mkdir(at.c_str(), 0700) != 0 && errno != EEXIST)
      throw kit::RPCError::internalError(std::string(std::strerror(errno)));
  }
}

}  // namespace

// Built-in plug-ins get a folder named after their id in the private temporary folder, others a
// ".copies" folder beside their executable. Only the first case can yield nothing. copy() deletes
// this folder whole on each run, so nothing else may be kept in it.
std::optional<std::string> PluginFeeds::copiesFolder(const InstalledPlugin& plugin) {
  if (plugin.builtIn) {
    const std::optional<std::string> temporary = platform::paths::privateTemporaryFolder();
    if (!temporary) return std::nullopt;
    return *temporary + "/Sorvenix Plugin Copies/" + plugin.id();
  }
  return folderOf(plugin.executable()) + "/.copies";
}

// Each call replaces the plug-in's earlier copies. All paths are checked before anything on disk
// is touched, so a denied path leaves those earlier copies in place.
kit::HostCopyResult PluginFeeds::copy(const std::vector<std::string>& paths, const InstalledPlugin& plugin) {
  const std::vector<std::string> listed = plugin.manifest.copiedFiles();
  const std::set<std::string> allowed(listed.begin(), listed.end());
  std::vector<std::string> resolved;
  for (const std::string& path : paths) {
    resolved.push_back(resolvedRequest(path));
    if (!allowed.contains(resolved.back()))
      throw kit::RPCError::denied(path + " isn't one of the files plugin.json lists (access.files)");
    // Listed or not, another application's data and containers stay private.
    if (core::PrivatePlaces::hold(resolved.back()))
      throw kit::RPCError::denied(path + " belongs to an application or a plugin of Sorvenix");
  }
  std::shared_ptr<std::mutex> lock;
  {
    // The shared mutex covers just the lookup in the map. The rest runs under the plug-in's own
    // lock, so two calls for one plug-in can't empty the folder under each other, while different
    // plug-ins copy side by side.
    std::lock_guard guard(copyLocksMutex_);
    auto& entry = copyLocks_[plugin.id()];
    if (!entry) entry = std::make_shared<std::mutex>();
    lock = entry;
  }
  std::lock_guard serial(*lock);
  const std::optional<std::string> folder = copiesFolder(plugin);
  if (!folder) throw kit::RPCError::internalError("the private temporary folder is not safe to use");
  std::error_code ignored;
  std::filesystem::remove_all(*folder, ignored);
  kit::HostCopyResult result;
  // Asking for no files is a way to clear the copies, since the folder is already gone here.
  if (paths.empty()) return result;
  makeFolders(*folder);
  std::set<std::string> names;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // O_NOFOLLOW refuses a link put in place of the file after its path was resolved, and
    // O_NONBLOCK keeps the open from hanging on a named pipe.
    Fd source(open(resolved[i].c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // A file that is missing, unreadable or not a regular file is skipped without an error. The
    // result can be shorter than the request, so entries must be matched by path and not by
    // position.
    if (source.fd < 0 || fstat(source.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Sources from different folders may share a name. "/a/x.db" and "/b/x.db" become "x.db" and
    // "_x.db", and a third becomes "__x.db".
    std::string name = platform::paths::lastPathComponent(resolved[i]);
    while (names.contains(name)) name = "_" + name;
    names.insert(name);
    const std::string copy = *folder + "/" + name;
    // O_EXCL insists on a new file, so nothing that appeared in the folder meanwhile is written
    // over.
    Fd target(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    const int failed = target.fd < 0 ? errno : platform::files::cloneOrCopyBytes(source.fd, target.fd);
    if (failed != 0) {
      // Removes the partial copy, but only when this call created it. Copies finished earlier in
      // the loop stay until the next call clears the folder.
      if (target.fd >= 0) unlink(copy.c_str());
      throw kit::RPCError::internalError("copying " + paths[i] + ": " + std::strerror(failed));
    }
    // Size and time come from the fstat made before copying. Seconds and nanoseconds join into one
    // number: 100 s and 500,000,000 ns give 100.5.
    result.files.push_back(kit::CopiedFile{paths[i], copy, static_cast<std::int64_t>(st.st_size),
                                           static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9});
  }
  core_.writeLog(plugin.id() + ": copies of " + std::to_string(result.files.size()) + " files");
  return result;
}

// Plug-ins with files in the same folder share one watcher. Calling this again adds watchers just
// for folders that have none yet.
void PluginFeeds::watchCopiedFiles() {
  std::set<std::string> folders;
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (!plugin.enabled) continue;
    for (const std::string& path : plugin.manifest.copiedFiles()) folders.insert(folderOf(path));
  }
  for (const std::string& folder : folders) {
    // The watcher is entered in the map on the queue, so two callers can't both create one for a
    // folder. It is started afterwards, outside the queue's turn.
    const auto made = core_.queue.sync([&]() -> std::shared_ptr<PluginFileWatcher> {
      if (copiedWatchers_.contains(folder)) return nullptr;
      auto watcher = std::make_shared<PluginFileWatcher>(folder, std::vector<std::string>{}, copiedFilesLatency,
                                                         [weak = core_.alive, this, folder](DiskEvent event) {
                                                           if (const auto host = weak.lock())
                                                             copiedFileChanged(event, folder);
                                                         });
      copiedWatchers_[folder] = watcher;
      return watcher;
    });
    if (made) made->start();
  }
}

void PluginFeeds::copiedFileChanged(const DiskEvent& event, const std::string& folder) {
  const HostCore::PluginList list = core_.plugins();
  const auto targets = core_.queue.sync([&] {
    std::vector<std::pair<InstalledPlugin, std::shared_ptr<PluginProcess>>> found;
    for (const InstalledPlugin& plugin : *list) {
      // Only plug-ins that are running are told; a change to a copied file doesn't start one.
      if (!plugin.enabled || plugin.manifest.copiedFiles().empty()) continue;
      if (auto process = core_.liveProcess(plugin.id())) found.emplace_back(plugin, std::move(process));
    }
    return found;
  });
  for (const auto& [plugin, process] : targets) {
    const std::vector<std::string> listed = plugin.manifest.copiedFiles();
    const std::set<std::string> mine(listed.begin(), listed.end());
    std::vector<FileChange> out;
    if (event.kind == DiskEvent::Kind::changes) {
      for (const FileChange& change : event.changes) {
        if (!mine.contains(change.path)) continue;
        // Apart from removals, every change is reported as modified, because the plug-in's answer
        // to it is the same: ask for a new copy.
        const auto kind =
            change.change == FileChange::Kind::removed ? FileChange::Kind::removed : FileChange::Kind::modified;
        out.push_back(FileChange{change.path, kind, std::nullopt, change.size, change.modified});
      }
    } else {
      // Other events don't say which files changed, so each of the plug-in's listed files in this
      // folder is reported as modified.
      for (const std::string& path : mine) {
        if (folderOf(path) == folder) out.push_back(FileChange{path, FileChange::Kind::modified});
      }
    }
    if (!out.empty()) send(Delivery::of(std::move(out)), plugin, process);
  }
}

}  // namespace sorvenix::host
