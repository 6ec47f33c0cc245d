// Words that name another system's panes, applications, gestures or
// services, which no text a user sees here may hold: what they name does not
// exist on Linux, and a text that sends the user there is wrong. One table
// for every suite that collects such texts (the plug-ins' statuses and
// commands, the command lines' usage, index mode's and the daemon's lines).
//
// Paths are left out of the check: a path names a file where it is, such as
// the copied databases and bundles the built-in plug-ins look for.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace sorvenix::testing {

struct ForeignName {
  const char* pattern;  // ECMAScript
  const char* why;
};

inline const std::vector<ForeignName>& foreignNames() {
  static const std::vector<ForeignName> names = {
      {R"(\bMac\b|macOS|OS X)", "the system runs on Linux"},
      {R"(Settings ›|System Preferences|Privacy & Security)", "there is no settings screen: settings are files"},
      {R"(FSEvents|fsevents)", "file events come from fanotify and inotify"},
      {R"(\bFinder\b|\bSpotlight\b|\bDock\b|Launchpad|iCloud|Keychain)", "no such application or service here"},
      {R"([Dd]ouble-click|[Dd]rag (it|them) onto)", "nothing here handles that gesture"},
      {R"(App Sandbox)", "the sandbox here is Landlock and seccomp"},
      {R"([Oo]pen (Sorvenix|it in)|any app\b)", "there is no application window to open: sorvenixd is started"},
  };
  return names;
}

// `text` without its paths (runs that start with "/" or "~/").
inline std::string withoutPaths(const std::string& text) {
  static const std::regex path(R"((^|[\s("'=])(~?/[^\s,;"')]*))");
  return std::regex_replace(text, path, "$1");
}

// Fails the test for each text that holds a foreign name, saying which and why.
inline void expectNoForeignNames(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    const std::string words = withoutPaths(text);
    for (const ForeignName& name : foreignNames()) {
      EXPECT_FALSE(std::regex_search(words, std::regex(name.pattern))) << name.why << ":\n" << text;
    }
  }
}

}  // namespace sorvenix::testing
