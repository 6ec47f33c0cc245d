// Which installed applications are running: the user's own processes under
// /proc, matched to desktop files.
//
// Only processes whose /proc entry belongs to the given user are looked at,
// and of each only what the match needs: its cgroup, the target of its "exe"
// link, and, when the cgroup names no application, two variables of its
// environment. Nothing read is logged; the environment buffer is wiped after
// use, since environments can hold secrets.
//
// A process names an application, in this order of evidence:
//  1. its systemd unit, as desktops start applications in their own units:
//     "app[-<launcher>]-<id>[@<instance>].service" or
//     "app[-<launcher>]-<id>-<instance>.scope", <id> being the desktop file id
//     without ".desktop" with '-' written "\x2d". Unescaped ids that contain
//     '-' are tried from the longest candidate down.
//  2. otherwise GIO_LAUNCHED_DESKTOP_FILE, when GIO_LAUNCHED_DESKTOP_FILE_PID
//     is the process itself (the variable is inherited by everything the
//     application starts, the pid variable tells the launched process apart).
//  3. and also its executable's file name, matched with the program of an
//     entry's TryExec or Exec, or with its StartupWMClass (ignoring ASCII
//     case). A name that several entries claim identifies none of them, and
//     interpreters and launchers (shells, python*, perl, java, flatpak, ...)
//     identify nothing, since their name says nothing about the application.
// Only entries a menu would show (DesktopEntry::isShownApplication) count, as
// background helpers are no applications the user started.
//
// An `ApplicationCatalog` is immutable once loaded and may be shared between
// threads; the functions are thread-safe.
#pragma once

#include "Platform/Apps/ApplicationFolders.hpp"

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sorvenix::platform::apps {

// What one process tells about the application it belongs to.
struct ProcessFacts {
  int pid = 0;
  std::string unitAppId;            // from the systemd unit, escapes undone; may be empty
  std::string launchedDesktopFile;  // GIO_LAUNCHED_DESKTOP_FILE for the launched process itself
  std::string executable;           // file name of the "exe" link's target
};

// The facts of every process under `procRoot` ("/proc") whose entry belongs
// to `uid`. Processes that vanish meanwhile or cannot be read are skipped.
std::vector<ProcessFacts> processesOf(uid_t uid, const std::string& procRoot = "/proc");

// The installed applications that processes can be matched with.
class ApplicationCatalog {
 public:
  // Reads every desktop file of the folders (ApplicationFolders.hpp).
  static std::shared_ptr<const ApplicationCatalog> load(const std::vector<std::string>& folders);

  // The catalog of `applicationFolders()`, kept between calls and read again
  // when those folders or their stamps change.
  static std::shared_ptr<const ApplicationCatalog> current();

  // The folders and stamps this catalog was read from.
  const std::vector<std::string>& sourceFolders() const { return folders_; }
  const std::vector<FolderStamp>& stamps() const { return stamps_; }

  // The desktop file paths of the shown applications the processes belong
  // to, sorted, each once.
  std::vector<std::string> runningPaths(const std::vector<ProcessFacts>& processes) const;

 private:
  std::vector<std::string> folders_;
  std::vector<FolderStamp> stamps_;
  std::map<std::string, std::string> pathById_;       // shown applications only
  std::map<std::string, std::string> pathByFile_;     // desktop file path → itself, shown only
  std::map<std::string, std::string> pathByProgram_;  // "" when claimed by several entries
};

// The desktop file paths of the shown applications that this user runs now:
// `ApplicationCatalog::current()` matched with `processesOf(getuid())`.
std::vector<std::string> runningApplications();

}  // namespace sorvenix::platform::apps
