// The permission summary shown before a plug-in is installed: everything it
// asks for, one titled list per kind, in a fixed order.
#include "Platform/Apps/ApplicationLookup.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Paths/PathNames.hpp"
#include "Platform/Paths/Paths.hpp"
#include "plugin-host/PluginManifest.hpp"

#include <algorithm>

namespace sorvenix::host {
namespace {

using platform::localization::localized;
using Kind = PluginManifest::Permission::Kind;

constexpr std::string_view folderComment = "A plugin's permissions: before a list of folders";

// Puts the separator between values only: {"a", "b"} with ", " gives "a, b", and an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& values, std::string_view separator) {
  std::string result;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i != 0) result += separator;
    result += values[i];
  }
  return result;
}

// A folder the plug-in reads, as the user knows it. Only a leading home
// folder becomes "~": /home/u2 is no folder of the home /home/u.
std::string shownFolder(const std::string& path, const std::string& home) {
  // Only the home folder itself shortens to a bare "~", which is replaced by words; a folder below
  // it keeps its path, such as ~/Documents.
  const std::string shown = platform::paths::abbreviatingWithTilde(path, home);
  if (shown == "~") {
    return localized("Home folder", "A plugin's permissions: the user's home folder, in a list of folders");
  }
  return shown;
}

// Arguments are joined with plain spaces and without quoting, so the line is for reading and can't
// be split back into the original arguments.
std::string shownProgram(const PluginManifest::Launch& launch) {
  std::string line = launch.title + ": " + launch.command;
  for (const std::string& arg : launch.args.value_or(std::vector<std::string>{})) line += " " + arg;
  return line;
}

std::string shownPersonalData(const std::string& data) {
  constexpr std::string_view comment = "A plugin's permissions: a kind of personal data";
  // Every value other than "calendars" is shown as contacts, so a further kind of personal data
  // needs its own branch here.
  return data == "calendars" ? localized("Calendars and reminders", comment) : localized("Contacts", comment);
}

std::string shownApplication(const std::string& bundleId) {
  // Falls back to the bundle identifier when no display name is found, so the app is still listed.
  return platform::apps::applicationDisplayName(bundleId).value_or(bundleId);
}

// Turns an optional list into display texts, keeping its order. An absent list gives an empty one,
// which `add` in permissionList then leaves out, so callers need no test of their own.
template <class T, class Show>
std::vector<std::string> shownEach(const std::optional<std::vector<T>>& list, Show show) {
  std::vector<std::string> values;
  if (!list) return values;
  for (const T& entry : *list) values.push_back(show(entry));
  return values;
}

}  // namespace

// Builds the list in the order the user sees it. `launches` decides whether started programs are
// included; `sources` does the same for both the readable folders and the other plug-ins' items.
// The remaining kinds depend on the manifest alone.
std::vector<PluginManifest::Permission> PluginManifest::permissionList(bool launches, bool sources) const {
  const std::string home = platform::paths::home();
  // Stands in for a missing access section, so the code below can read `granted` without testing
  // for null. It is static because `granted` is a reference and must not outlive what it refers
  // to.
  static const Access noAccess;
  const Access& granted = access ? *access : noAccess;
  std::vector<Permission> list;
  const auto add = [&](Kind kind, std::string title, std::vector<std::string> values) {
    // A kind without values gets no title, so every permission in the list has at least one value.
    if (!values.empty()) list.push_back({kind, std::move(title), std::move(values)});
  };

  if (query) {
    add(Kind::searches,
        localized("Keyword", "A plugin's permissions: the word that calls it, typed with a colon (weather:)"),
        {query->modifier + ":"});
  }
  add(Kind::actions, localized("Actions", "A plugin's permissions: the actions it offers for files"),
      shownEach(actions, [](const Action& action) {
        // An action titled Resize with the modifier rs is shown as "Resize (rs:)"; without a
        // modifier only the title appears.
        return action.modifier ? action.title + " (" + *action.modifier + ":)" : action.title;
      }));
  if (sources) {
    std::vector<std::string> folders;
    for (const std::string& root : readRoots()) folders.push_back(shownFolder(root, home));
    // The title tells whether the plug-in also gets the text of the files; an absent text setting
    // counts as no.
    add(Kind::folders,
        granted.text.value_or(false) ? localized("Files and their text in", folderComment)
                                     : localized("Files in", folderComment),
        std::move(folders));
  }
  if (indexer) {
    add(Kind::fileTypes, localized("Indexed file types", "A plugin's permissions: before a list of file extensions"),
        indexer->kinds);
    // Listed only for "pause"; any other setting adds no battery line.
    if (indexer->whenOnBattery == "pause") {
      add(Kind::battery, localized("On battery", "A plugin's permissions: what it does on battery power"),
          {localized("Indexing pauses", "A plugin's permissions: on battery power")});
    }
  }
  if (launches) {
    add(Kind::programs, localized("Programs it starts", "A plugin's permissions: before a list of programs"),
        shownEach(granted.launch, shownProgram));
  }
  add(Kind::personal, localized("Personal data", "A plugin's permissions: calendars, contacts"),
      shownEach(granted.personal, shownPersonalData));
  add(Kind::controls, localized("Apps it controls", "A plugin's permissions: before a list of apps (Notes)"),
      shownEach(granted.automate, shownApplication));
  add(Kind::copies, localized("Copies of", "A plugin's permissions: before a list of files it gets copies of"),
      shownEach(granted.files, [&](const std::string& file) {
        // Expanding first and abbreviating after gives one form for both spellings: with the home
        // /home/u, ~/a.txt and /home/u/a.txt are both shown as ~/a.txt.
        return platform::paths::abbreviatingWithTilde(platform::paths::expandingTilde(file, home), home);
      }));
  add(Kind::results,
      localized("Adds to results", "A plugin's permissions: the kinds of items it provides (Calendar, Reminders)"),
      shownEach(provides, [](const ProvidedKind& provided) { return provided.title; }));
  if (sources && granted.items) {
    const std::vector<std::string>& kinds = *granted.items;
    // A "*" anywhere in the list covers the rest, so {"event", "*"} is shown as the single value
    // "All kinds".
    const bool all = std::find(kinds.begin(), kinds.end(), "*") != kinds.end();
    add(Kind::items,
        localized("Other plugins’ items you share",
                  "A plugin's permissions: before the kinds of items (event, note) it reads"),
        all ? std::vector<std::string>{localized("All kinds", "A plugin's permissions: it reads every kind of item")}
            : kinds);
  }
  // An absent network setting counts as no and adds no line, so the summary never says "No".
  if (granted.network.value_or(false)) {
    constexpr std::string_view networkComment = "A plugin's permissions: it uses the network";
    add(Kind::network, localized("Network", networkComment), {localized("Yes", networkComment)});
  }
  return list;
}

// Flattens each permission to one line, such as "Files in: ~/Documents, ~/Notes". Sources are
// always included here; only started programs are left to the caller.
std::vector<std::string> PluginManifest::permissions(bool launches) const {
  std::vector<std::string> lines;
  for (const Permission& permission : permissionList(launches, true)) {
    lines.push_back(permission.values.empty() ? permission.title
                                              : permission.title + ": " + joined(permission.values, ", "));
  }
  return lines;
}

std::vector<std::string> PluginManifest::permissionSummary() const { return permissions(true); }

}  // namespace sorvenix::host
