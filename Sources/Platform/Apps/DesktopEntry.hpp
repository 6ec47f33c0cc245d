// One application's `.desktop` file: the keys of its [Desktop Entry] group
// that name and identify the application.
//
// Desktop files come from packages and from the user: outside input. Files
// above 1 MiB are not read; values that are not UTF-8 are dropped; nothing is
// ever run (Exec is only split into words to learn the program's name).
// A `DesktopEntry` is a plain value; the functions are pure and thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvenix::platform::apps {

struct DesktopEntry {
  // Locale key (encoding dropped) → value, in file order.
  using LocalizedValues = std::vector<std::pair<std::string, std::string>>;

  std::string type;                       // "Application", "Link", "Directory"
  std::string name;                       // Name
  LocalizedValues localizedNames;         // Name[locale]
  std::string genericName;                // GenericName ("Web Browser")
  LocalizedValues localizedGenericNames;  // GenericName[locale]
  bool noDisplay = false;                 // NoDisplay: kept out of menus
  bool hidden = false;                    // Hidden: counts as deleted
  std::string exec;                       // Exec, with the string escapes undone
  std::string tryExec;                    // TryExec
  std::string startupWMClass;             // StartupWMClass

  // The Name (GenericName) for `locale` by the locale matching rules; nullopt
  // when no localized key matches (the unlocalized value is no match).
  std::optional<std::string> localizedName(std::string_view locale) const;
  std::optional<std::string> localizedGenericName(std::string_view locale) const;

  // An application a menu would show: Type=Application, neither NoDisplay
  // nor Hidden.
  bool isShownApplication() const { return type == "Application" && !noDisplay && !hidden; }

  // The file name of the program that Exec runs: its first word by the
  // Exec quoting rules, past an "env" and its options and VAR=value words;
  // the part after the last '/'. Empty when there is none.
  std::string program() const;
};

// Reads the [Desktop Entry] group of a desktop file's text. nullopt when the
// text has no such group. Comments, other groups and unknown keys are
// skipped; a key given twice keeps its last value (as GLib's key files do).
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// `parseDesktopEntry` of the file at `path`; nullopt when it cannot be read,
// is not a regular file or is larger than 1 MiB.
std::optional<DesktopEntry> readDesktopEntry(const std::string& path);

// The words of an Exec value by the Desktop Entry quoting rules (words
// separated by spaces; inside double quotes, backslash escapes '"', '`', '$'
// and '\'). Field codes such as %u are left in place.
std::vector<std::string> execWords(std::string_view exec);

}  // namespace sorvenix::platform::apps
