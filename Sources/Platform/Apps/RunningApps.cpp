/*
 * Works out which installed applications are running by matching facts about processes against the
 * desktop files. processesOf gathers a unit id, a launched desktop file and an executable name per
 * process from /proc; ApplicationCatalog indexes the shown applications by id, file path and
 * program name. runningPaths joins the two and returns desktop file paths. The catalog is shared
 * between callers and rebuilt when the folder list or a folder stamp changes, while processes are
 * read afresh on each call to runningApplications.
 */
#include "Platform/Apps/RunningApps.hpp"

#include "Platform/Apps/DesktopEntry.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>

namespace sorvenix::platform::apps {
namespace {

constexpr std::size_t maxCgroupSize = 64u << 10;
constexpr std::size_t maxEnvironSize = 1u << 20;

// Reads at most `limit` bytes of a /proc file into `out`. false on failure.
bool readSmallFile(int folder, const char* name, std::string& out, std::size_t limit) {
  int fd = openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char chunk[4096];
  bool ok = true;
  // Reading stops at the limit and still reports success, so callers may get only the first part
  // of a larger file.
  while (out.size() < limit) {
    ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit - out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.append(chunk, static_cast<std::size_t>(n));
  }
  // The chunk may have held environment values; unlike a plain memset before return,
  // explicit_bzero is not optimised away.
  explicit_bzero(chunk, sizeof chunk);
  close(fd);
  return ok;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// systemd's unit-name escaping: "\xNN" stands for the byte NN.
std::string unescapedUnitPart(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && hexValue(s[i + 2]) >= 0 && hexValue(s[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 2]) * 16 + hexValue(s[i + 3])));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The application part of an "app-…" unit name, escapes kept; empty when the
// unit is not an application's.
std::string_view appPartOfUnit(std::string_view unit) {
  if (!unit.starts_with("app-")) return {};
  std::string_view rest = unit.substr(4);
  if (rest.ends_with(".service")) {
    rest.remove_suffix(8);
    if (auto at = rest.find('@'); at != std::string_view::npos) rest = rest.substr(0, at);
    return rest;
  }
  if (rest.ends_with(".scope")) {
    rest.remove_suffix(6);
    // The last dash parts the application from the scope's own suffix:
    // "app-gnome-org.example.App-1234.scope" gives "gnome-org.example.App". Without a second dash
    // there is no such suffix and the unit is not accepted.
    auto dash = rest.rfind('-');
    return dash == std::string_view::npos ? std::string_view() : rest.substr(0, dash);
  }
  return {};
}

// The deepest application unit among the cgroup paths of /proc/<pid>/cgroup.
std::string unitAppIdFrom(std::string_view cgroup) {
  std::string_view best;
  while (!cgroup.empty()) {
    const auto end = cgroup.find('\n');
    std::string_view line = cgroup.substr(0, end);
    cgroup = end == std::string_view::npos ? std::string_view() : cgroup.substr(end + 1);
    // A line without any colon is handled too: npos + 1 wraps to 0, the search runs again from the
    // start and finds nothing.
    const auto colon = line.find(':', line.find(':') + 1);  // "id:controllers:path"
    if (colon == std::string_view::npos) continue;
    std::string_view path = line.substr(colon + 1);
    // Goes from the last path component upwards, so the first application unit met is the deepest
    // one. Helper units below it that do not match are passed over.
    while (!path.empty()) {
      const auto slash = path.rfind('/');
      std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
      if (auto app = appPartOfUnit(part); !app.empty()) {
        best = app;
        break;
      }
      path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }
    if (!best.empty()) break;
  }
  // Unescaping has to wait until the unit name is split: a dash inside an id is written "\x2d",
  // and decoding it earlier would make it look like a separator.
  return unescapedUnitPart(best);
}

// The two GIO variables, taken from the NUL-separated environment; nothing
// else of it is kept.
std::string launchedDesktopFileFrom(std::string_view environment, int pid) {
  constexpr std::string_view fileKey = "GIO_LAUNCHED_DESKTOP_FILE=";
  constexpr std::string_view pidKey = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
  std::string_view file, launchedPid;
  while (!environment.empty()) {
    const auto end = environment.find('\0');
    std::string_view entry = environment.substr(0, end);
    environment = end == std::string_view::npos ? std::string_view() : environment.substr(end + 1);
    if (entry.starts_with(fileKey))
      file = entry.substr(fileKey.size());
    else if (entry.starts_with(pidKey))
      launchedPid = entry.substr(pidKey.size());
  }
  int value = 0;
  auto [ptr, ec] = std::from_chars(launchedPid.data(), launchedPid.data() + launchedPid.size(), value);
  // Child processes inherit both variables, so the file counts only when the recorded pid is this
  // process's own. A missing, malformed or overflowing pid fails the from_chars checks and gives
  // an empty result.
  if (file.empty() || ec != std::errc() || ptr != launchedPid.data() + launchedPid.size() || value != pid) return {};
  return std::string(file);
}

std::string executableOf(int folder) {
  char target[4096];
  ssize_t n = readlinkat(folder, "exe", target, sizeof target);
  // readlinkat adds no terminating NUL and cuts silently, so a completely filled buffer may be a
  // truncated path and is rejected.
  if (n <= 0 || static_cast<std::size_t>(n) == sizeof target) return {};
  std::string_view path(target, static_cast<std::size_t>(n));
  if (path.ends_with(" (deleted)")) path.remove_suffix(10);  // replaced by an upgrade while running
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Programs that run other programs: their name tells nothing about the
// application.
bool isInterpreterOrLauncher(std::string_view name) {
  static constexpr std::array<std::string_view, 12> exact = {"env",     "sh",   "bash", "dash",   "zsh", "fish",
                                                             "flatpak", "snap", "sudo", "pkexec", "gjs", "bwrap"};
  // Prefixes also cover versioned names such as "python3.12", which an exact list would miss.
  static constexpr std::array<std::string_view, 7> prefixes = {"python", "perl", "ruby", "java",
                                                               "node",   "mono", "wine"};
  if (std::find(exact.begin(), exact.end(), name) != exact.end()) return true;
  return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return name.starts_with(p); });
}

std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string lastComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::vector<ProcessFacts> processesOf(uid_t uid, const std::string& procRoot) {
  std::vector<ProcessFacts> result;
  DIR* proc = opendir(procRoot.c_str());
  if (proc == nullptr) return result;
  std::string cgroup, environment;
  while (const dirent* e = readdir(proc)) {
    int pid = 0;
    const std::string_view name = e->d_name;
    auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a positive number; the ptr check turns away names such as "12abc",
    // and other /proc entries fail to parse.
    if (ec != std::errc() || ptr != name.data() + name.size() || pid <= 0) continue;
    struct stat st {};
    if (fstatat(dirfd(proc), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
      continue;
    }
    // The later reads go through this descriptor, so in /proc they cannot drift to another process
    // that takes over the pid. A process that has ended meanwhile is skipped or leaves empty
    // facts.
    int folder = openat(dirfd(proc), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) continue;
    ProcessFacts facts;
    facts.pid = pid;
    if (readSmallFile(folder, "cgroup", cgroup, maxCgroupSize)) facts.unitAppId = unitAppIdFrom(cgroup);
    // The environment is read only when the cgroup named no application unit.
    if (facts.unitAppId.empty() && readSmallFile(folder, "environ", environment, maxEnvironSize)) {
      facts.launchedDesktopFile = launchedDesktopFileFrom(environment, pid);
    }
    explicit_bzero(environment.data(), environment.size());
    facts.executable = executableOf(folder);
    close(folder);
    result.push_back(std::move(facts));
  }
  closedir(proc);
  return result;
}

std::shared_ptr<const ApplicationCatalog> ApplicationCatalog::load(const std::vector<std::string>& folders) {
  auto catalog = std::make_shared<ApplicationCatalog>();
  catalog->folders_ = folders;
  DesktopFileListing listing = listDesktopFiles(folders);
  catalog->stamps_ = std::move(listing.folders);
  std::set<std::string> programs;
  for (const auto& file : listing.files) {
    auto entry = readDesktopEntry(file.path);
    // The listing holds one file per id, so when the user's file hides an application, the
    // system's file of that id does not come back in its place.
    if (!entry || !entry->isShownApplication()) continue;
    catalog->pathById_[file.id] = file.path;
    catalog->pathByFile_[file.path] = file.path;
    // Each entry claims each of its names once; a name claimed twice names nobody.
    std::set<std::string> names;
    // Gathering the names in a set first keeps an entry from clashing with itself when, say, its
    // program and its window class are both "foo". Only the window class is lowercased here, which
    // the second lookup in runningPaths relies on.
    for (std::string name : {entry->program(), lastComponent(entry->tryExec), asciiLower(entry->startupWMClass)}) {
      if (!name.empty() && !isInterpreterOrLauncher(name)) names.insert(std::move(name));
    }
    for (const auto& name : names) {
      auto [it, inserted] = catalog->pathByProgram_.emplace(name, file.path);
      // The path is emptied but the key stays: after two files have claimed "viewer", a third also
      // fails to insert. Erasing the key would give the name to that third file.
      if (!inserted) it->second.clear();
    }
  }
  return catalog;
}

std::shared_ptr<const ApplicationCatalog> ApplicationCatalog::current() {
  static std::mutex mutex;
  static std::shared_ptr<const ApplicationCatalog> cached;  // guarded by mutex
  const std::vector<std::string> folders = applicationFolders();
  {
    std::lock_guard lock(mutex);
    // The folder list is compared as well because the environment can name other folders than when
    // the catalog was loaded.
    if (cached && cached->folders_ == folders && isCurrent(cached->stamps_)) return cached;
  }
  auto fresh = load(folders);  // reading desktop files happens outside the lock
  std::lock_guard lock(mutex);
  // Two threads may load at the same time; the last one to get here sets the cache, and each
  // returns its own catalog. Handing out pointers to const lets callers go on using a replaced
  // one.
  cached = fresh;
  return fresh;
}

// A unit id takes precedence over a launched desktop file, but the executable name is tried in
// either case, so one process can add two paths. The set removes repeats and returns the paths
// sorted.
std::vector<std::string> ApplicationCatalog::runningPaths(const std::vector<ProcessFacts>& processes) const {
  std::set<std::string> found;
  for (const auto& process : processes) {
    if (!process.unitAppId.empty()) {
      // An unescaped id may hold '-': try "a-b-c", "b-c", "c" (the launcher's
      // name may sit in front).
      std::string_view id = process.unitAppId;
      while (true) {
        // Longer forms come first, so an id that really contains dashes is found before its tail.
        // "gnome-org.example.App" misses, then "org.example.App" is tried; the search ends when no
        // dash is left.
        if (auto it = pathById_.find(std::string(id) + ".desktop"); it != pathById_.end()) {
          found.insert(it->second);
          break;
        }
        const auto dash = id.find('-');
        if (dash == std::string_view::npos) break;
        id = id.substr(dash + 1);
      }
    } else if (!process.launchedDesktopFile.empty()) {
      if (auto it = pathByFile_.find(process.launchedDesktopFile); it != pathByFile_.end()) found.insert(it->second);
    }
    if (!process.executable.empty() && !isInterpreterOrLauncher(process.executable)) {
      auto it = pathByProgram_.find(process.executable);
      // The exact name goes first, since program names keep their case in the index; an executable
      // "Foo" can still match a window class stored as "foo".
      if (it == pathByProgram_.end()) it = pathByProgram_.find(asciiLower(process.executable));
      // An empty path marks a name claimed by several entries, which identifies none of them.
      if (it != pathByProgram_.end() && !it->second.empty()) found.insert(it->second);
    }
  }
  return {found.begin(), found.end()};
}

std::vector<std::string> runningApplications() {
  return ApplicationCatalog::current()->runningPaths(processesOf(getuid()));
}

}  // namespace sorvenix::platform::apps
