// One Settings extension bundle: a pane of System Settings, with its names
// and the records read from its files (names, sections, labels).
//
// A plain value; reading it and its records touches only the bundle's
// files, with the languages of the read passed in. Nothing is cached: each
// call reads the files again. Thread-safe for distinct objects, and for
// concurrent const calls on one object.
#pragma once

#include "SystemSettings/SettingsCatalog/Languages.hpp"
#include "SystemSettings/SettingsCatalog/PropertyList.hpp"
#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace sorvenix::settings {

// The scheme and prefix of every deep link into System Settings.
inline constexpr std::string_view deepLinkPrefix = "x-apple.systempreferences:";

class Pane {
 public:
  std::string id;                 // CFBundleIdentifier
  std::string resources;          // the bundle's Contents/Resources folder
  Texts names;                    // may be empty
  std::vector<Texts> otherNames;  // sidebar names; none equals `names`, no two are equal
  PropertyList attributes;        // SettingsExtensionAttributes, or no tree

  // The pane of the bundle at `bundle`, or nullopt when its Info.plist cannot
  // be read, has no string CFBundleIdentifier, or declares no extension
  // point beginning with "com.apple.Settings.extension".
  static std::optional<Pane> at(const std::string& bundle, const Languages& languages);

  // The pane-level records of its names: the pane id for `names`, then
  // id#name/n for the n-th of `otherNames` (n from 1). None without names.
  std::vector<Setting> entries() const;

  // The section records of its search-terms files: keys in text order, rows
  // in file order. None without an English search-terms table.
  std::vector<Setting> sections(const Languages& languages) const;

  // The label records of its string tables (all but InfoPlist*): tables in
  // path order, keys in text order; each English text once, compared in
  // lower case. Every label has an English title.
  std::vector<Setting> labels(const Languages& languages) const;

  // Whether `text` may be a label: 4 to 64 characters for English (2 to 48
  // otherwise), none of % LF @ { < _ … "...", no closing punctuation at the
  // end; for English also an upper-case first character, at most 10 words
  // and not one of the `dull` texts.
  static bool isLabel(std::string_view text, bool english);

  // Lower-case texts that are never labels ("done", "learn more", ...).
  static const std::unordered_set<std::string>& dull();
};

}  // namespace sorvenix::settings
