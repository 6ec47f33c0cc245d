// AppHome: where one application keeps what is its own, and the names under
// which others reach it, all derived from its identity (AppIdentity.hpp), so
// that two applications side by side (sorvenixd --app NAME) share none of
// them:
//
//   its data folder ($XDG_DATA_HOME/<name>, core::AppData): index.bin, the
//   plug-ins folder with the host's state.json, agent.sock, sorvenixd.lock;
//   its application id: its name on the session bus (whose D-Bus service
//   file is <id>.service), its settings suite ($XDG_CONFIG_HOME/<id>.json)
//   and the service of its items in the secret store;
//   the notification that tells it to reload its plug-ins.
//
// Plain values and functions; nothing is created or tested. Any thread.
#pragma once

#include <string>

#include "app/AppIdentity.hpp"

namespace sorvenix::app {

class AppHome {
 public:
  explicit AppHome(AppIdentity app) : app_(std::move(app)) {}

  const AppIdentity& app() const { return app_; }

  std::string folder() const;         // the data folder
  std::string indexFile() const;      // its index.bin
  std::string pluginsFolder() const;  // its Plugins
  std::string socket() const;         // its agent.sock
  std::string lockFile() const;       // its sorvenixd.lock, held by the running copy

  // The bundle identifier; for a name given with the default bundle
  // identifier other than the default name (what "--app NAME" gives), that
  // identifier followed by one more element made of the name: its ASCII
  // letters and digits as they are, every other byte (and a leading digit)
  // as "_" and two lower-case hex digits ("My App" gives
  // "com.dravimo.sorvenix.My_20App"). A name too long for a bus name gives
  // an id the bus refuses.
  std::string applicationId() const;

  // The D-Bus service file that lets the session bus start this
  // application: <applicationId>.service in the user's service folder
  // ($XDG_DATA_HOME/dbus-1/services).
  std::string serviceFile() const;

  // "com.dravimo.sorvenix.plugins-changed." and the name: what `plugin
  // install` posts on the session bus after installing into this
  // application's plug-ins folder.
  std::string pluginsChangedNotification() const;

  // The command that runs this application's daemon, as a user types it in
  // a shell: "sorvenixd" for the default application, else "sorvenixd --app"
  // and the name (in single quotes unless it is only ASCII letters, digits,
  // ".", "_" and "-"). Told to users and agents where the daemon is to be
  // started or restarted.
  std::string daemonCommand() const;

 private:
  AppIdentity app_;
};

// The language the application gives plug-ins: the program's, else "en".
std::string hostLanguage();

}  // namespace sorvenix::app
