// AppIdentity: the application that this command line serves.
//
// The program may be shipped inside the desktop application's bundle (as
// Name.app/Contents/MacOS/sorvenix-cli, or any file two folders below the
// bundle folder) or run on its own. The bundle's Contents/Info.plist (XML or
// binary property list) names the application; outside a bundle the
// defaults below apply.
//
// A plain value. `current()` and `forProgram()` read the file system and may
// run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "SorvenixCore/support/AppData.hpp"

namespace sorvenix::app {

struct AppIdentity {
  // The application's identifier outside a bundle: the build's
  // SORVENIX_BUNDLE_ID (Sources/app/CMakeLists.txt), which names its bus
  // name, its D-Bus service file and its settings suite as well.
  static constexpr std::string_view defaultBundleId = SORVENIX_BUNDLE_ID;
  static constexpr std::string_view defaultVersion = "dev";

  std::string name{core::AppData::defaultAppName};  // the application's name (CFBundleName)
  std::string bundleId{defaultBundleId};            // its bundle identifier (CFBundleIdentifier)
  std::string version{defaultVersion};              // its short version (CFBundleShortVersionString)
  std::optional<std::string> bundle;                // the bundle folder; absent outside a bundle

  friend bool operator==(const AppIdentity&, const AppIdentity&) = default;

  // The application a command line's "--app NAME" names: that name with the
  // default bundle identifier and version, and no bundle.
  static AppIdentity named(std::string name);

  // The identity of the application containing the running program (the
  // process's first argument, as forProgram reads it), or the defaults.
  // Computed afresh on each call; never fails.
  static AppIdentity current();

  // The identity for a program at `programPath`: the path is made absolute
  // against the current directory and its symbolic links resolved; the
  // folder three components up is the bundle when its name ends in ".app"
  // and its Contents/Info.plist is a dictionary with a string
  // CFBundleIdentifier. Then the name and version come from CFBundleName and
  // CFBundleShortVersionString when those are strings, else their defaults.
  // Every other case gives the defaults. Never fails.
  static AppIdentity forProgram(std::string_view programPath);
};

}  // namespace sorvenix::app
