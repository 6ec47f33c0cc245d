// PluginL10n: one translation file of a plug-in bundle, l10n/<language>.json,
// decoded. It translates the display texts of the bundle's manifest and
// carries the plug-in's own string table (`strings`, handed to the plug-in
// in "initialize").
//
// File form: one JSON object with the optional keys "name", "summary",
// "badge" (strings), "provides" (kind → title), "launch" (id → title),
// "actions" (id → title), "commands" (id → {"title", "note", "confirm"}),
// "settings" (key → {"title", "note", "options": option → title}) and
// "strings" (key → text). Unknown keys are ignored at every level, null is
// absent, and a value of the wrong type anywhere makes the whole file
// unusable. An empty map is a value, distinct from an absent one.
//
// English is the manifests' own language: when English fits the host's
// language best there is no overlay, even if the bundle has l10n/en.json.
//
// Threads: values and pure functions apart from the file reads; the log
// callback runs on the caller's thread.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "plugin-host/PluginManifest.hpp"
#include "plugin-kit/Codec.hpp"
#include "plugin-kit/RecordEquality.hpp"

namespace sorvenix::host {

struct PluginL10n {
  using Texts = std::map<std::string, std::string>;

  struct Command {
    std::optional<std::string> title = {};
    std::optional<std::string> note = {};
    std::optional<std::string> confirm = {};
    friend bool operator==(const Command& a, const Command& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("title", &Command::title), kit::field("note", &Command::note),
                        kit::field("confirm", &Command::confirm)};
    }
  };

  struct Setting {
    std::optional<std::string> title = {};
    std::optional<std::string> note = {};
    std::optional<Texts> options = {};  // option value → its title
    friend bool operator==(const Setting& a, const Setting& b) { return kit::unicodeEqual(a, b); }
    static constexpr auto jsonFields() {
      return std::tuple{kit::field("title", &Setting::title), kit::field("note", &Setting::note),
                        kit::field("options", &Setting::options)};
    }
  };

  std::optional<std::string> name = {};
  std::optional<std::string> summary = {};
  std::optional<std::string> badge = {};                        // the badge's text
  std::optional<Texts> provides = {};                           // by kind
  std::optional<Texts> launch = {};                             // by access.launch id
  std::optional<Texts> actions = {};                            // by action id
  std::optional<std::map<std::string, Command>> commands = {};  // by command id
  std::optional<std::map<std::string, Setting>> settings = {};  // by setting key
  std::optional<Texts> strings = {};                            // the plug-in's own string table

  friend bool operator==(const PluginL10n& a, const PluginL10n& b) { return kit::unicodeEqual(a, b); }
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("name", &PluginL10n::name),         kit::field("summary", &PluginL10n::summary),
                      kit::field("badge", &PluginL10n::badge),       kit::field("provides", &PluginL10n::provides),
                      kit::field("launch", &PluginL10n::launch),     kit::field("actions", &PluginL10n::actions),
                      kit::field("commands", &PluginL10n::commands), kit::field("settings", &PluginL10n::settings),
                      kit::field("strings", &PluginL10n::strings)};
  }

  // The languages the bundle folder `bundle` has files for: the names in
  // its l10n folder that end in ".json" (case-sensitive), without it, in
  // ascending order. Empty when there is no l10n folder or it cannot be
  // listed.
  static std::vector<std::string> languages(const std::string& bundle);

  // The overlay of `bundle` for the host's `language`: among the bundle's
  // languages and English, the one that fits `language` best
  // (Platform/Localization/PreferredLanguage.hpp), read afresh. nullopt for
  // no overlay: no languages, none fits, English fits best, or the chosen
  // file is unusable, which logs one line "<bundle folder name>:
  // l10n/<language>.json skipped: <why>".
  static std::optional<PluginL10n> load(const std::string& bundle, std::string_view language,
                                        const std::function<void(const std::string&)>& log);

  // `manifest` with this overlay's texts laid over it. A translation counts
  // only when present and not empty; ids, kinds and keys match exactly.
  // Only texts change, and only those the manifest has, except that a
  // command's or setting's note and a setting's title are given even where
  // the manifest had none; setting titles are rebuilt one per option. An
  // overlay never adds entries, a summary, a badge or a confirmation.
  // Nothing is validated.
  PluginManifest apply(const PluginManifest& manifest) const;
};

}  // namespace sorvenix::host
