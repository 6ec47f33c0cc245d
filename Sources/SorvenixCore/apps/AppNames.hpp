// The names under which the user knows an installed application, and which
// installed applications are running.
//
// An application is a desktop file (Platform/Apps). Its names, in order of
// discovery: the file's name, then the entry's Name and GenericName, then
// for each of the user's languages the Name and GenericName localized for it
// (Desktop Entry locale matching). Each name is trimmed of blanks, loses a
// trailing ".desktop" and is kept once. Nothing of the entry is ever run.
//
// Running applications come from the user's own processes (see
// Platform/Apps/RunningApps.hpp for how a process is matched with a desktop
// file), resolved to the paths the index knows.
//
// All members are static. `read` and `running` read system state and may run
// on any thread, without the index lock; `running` changes only the cache the
// caller passes, so one cache must not be shared between threads.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvenix::core {

class AppNames {
 public:
  using Date = std::chrono::system_clock::time_point;

  struct Read {
    std::vector<std::string> names;  // in order of discovery; trimmed, none empty, no ".desktop"
    std::string resolved;            // the path with every symbolic link resolved
    std::optional<Date> modified;    // the path's modification date; none when unreadable
    bool operator==(const Read&) const = default;
  };

  // Desktop file path (as found in the application folders) → its resolved
  // path: the caller's cache between calls of `running`.
  using ResolvedCache = std::unordered_map<std::string, std::string>;

  AppNames() = delete;

  // The names of the application at `path` for the user's `languages()`.
  // Never fails: what cannot be read is left out (a path that is no desktop
  // file still gives its file name).
  static Read read(const std::string& path);

  // `read` for the given languages, best first.
  static Read read(const std::string& path, const std::vector<std::string>& languages);

  // The user's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), read once on
  // first use and kept for the life of the process.
  static const std::vector<std::string>& languages();

  // The modification date of the path itself (a link is not followed); none
  // when it cannot be read.
  static std::optional<Date> modified(const std::string& path);

  // The index paths (values of `byBundle`, which maps each installed
  // application's resolved path to its path in the index) of the installed
  // applications running now. `resolved` is read, then replaced by the
  // entries of the applications running now. Without installed
  // applications in `byBundle` nothing can be running: the processes are not
  // read at all and `resolved` stays as it is.
  static std::unordered_set<std::string> running(const std::unordered_map<std::string, std::string>& byBundle,
                                                 ResolvedCache& resolved);

  // `running` for the given running desktop files instead of this user's
  // processes.
  static std::unordered_set<std::string> running(const std::unordered_map<std::string, std::string>& byBundle,
                                                 ResolvedCache& resolved, const std::vector<std::string>& runningFiles);
};

}  // namespace sorvenix::core
