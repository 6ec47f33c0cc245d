/*
 * Turns one application's identity into the paths, bus names and command by which it is reached.
 * The values are computed afresh from app_ on each call, so none can go stale. The data paths come
 * from core::AppData by name, while the bus and service names build on applicationId(). Two
 * helpers make a free-form name fit its target: one escapes it for D-Bus, the other quotes it for
 * a shell.
 */
#include "app/AppHome.hpp"

#include <algorithm>

#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/Paths.hpp"

namespace sorvenix::app {
namespace {

bool isAsciiLetterOrDigit(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// `name` as one element of a D-Bus name.
std::string busElement(const std::string& name) {
  // The underscore is escaped too ("_5f"), so "_" in the result starts an escape and two different
  // names cannot give the same element.
  static constexpr char hex[] = "0123456789abcdef";
  std::string element;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, because a negative char would index outside hex below.
    const auto c = static_cast<unsigned char>(name[i]);
    // An element of a bus name must not begin with a digit: "7zip" gives "_37zip".
    const bool leadingDigit = i == 0 && c >= '0' && c <= '9';
    if (isAsciiLetterOrDigit(c) && !leadingDigit) {
      element += static_cast<char>(c);
    } else {
      element += '_';
      element += hex[c >> 4];
      element += hex[c & 15];
    }
  }
  return element;
}

// `word` as one shell word.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
    return isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
  });
  // An empty word is not plain: it becomes '' and so still counts as an argument.
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's gives 'it'\''s'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string AppHome::folder() const { return core::AppData::directory(app_.name); }

std::string AppHome::indexFile() const { return core::AppData::indexURL(app_.name); }

std::string AppHome::pluginsFolder() const { return core::AppData::pluginsDirectory(app_.name); }

std::string AppHome::socket() const { return core::AppData::agentSocket(app_.name); }

std::string AppHome::lockFile() const { return folder() + "/sorvenixd.lock"; }

std::string AppHome::applicationId() const {
  // Every "--app NAME" shares the default bundle identifier: the name tells
  // them apart.
  if (app_.bundleId != AppIdentity::defaultBundleId || app_.name == core::AppData::defaultAppName) {
    return app_.bundleId;
  }
  return app_.bundleId + "." + busElement(app_.name);
}

std::string AppHome::serviceFile() const {
  return platform::paths::dataHome() + "/dbus-1/services/" + applicationId() + ".service";
}

std::string AppHome::pluginsChangedNotification() const {
  return std::string(AppIdentity::defaultBundleId) + ".plugins-changed." + app_.name;
}

std::string AppHome::daemonCommand() const {
  if (app_.name == core::AppData::defaultAppName) return "sorvenixd";
  return "sorvenixd --app " + shellWord(app_.name);
}

std::string hostLanguage() {
  const std::string& language = platform::localization::Localizer::current().language();
  return language.empty() ? "en" : language;
}

}  // namespace sorvenix::app
