// The settings plug-in's cache file, settings.json: the catalog as last read
// and the system key it was read under. A cache is used at start-up only
// while the system key is unchanged, so a system update or another first
// language reads the catalog afresh.
//
// The file holds one compact JSON object {"system": key, "settings": [...]}
// (the order of keys does not matter when reading). Pure functions apart from
// the ones that read the environment or touch files; all are thread-safe.
#pragma once

#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

struct Kept {
  std::string system;             // the system key at the time of the read
  std::vector<Setting> settings;  // the catalog as the reader returned it

  bool operator==(const Kept&) const = default;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("system", &Kept::system), kit::field("settings", &Kept::settings)};
  }
};

// Larger files are not caches this plug-in wrote.
inline constexpr std::size_t maxCacheFileBytes = 256u << 20;

// The file's text (ill-formed UTF-8 in a text is written as U+FFFD).
std::string encodeKept(const Kept& kept);

// The content of a file's text; nullopt when it is not JSON, lacks a key or
// holds a setting that does not decode (Setting.hpp).
std::optional<Kept> decodeKept(std::string_view text);

// The settings to publish at start-up from the cache file's text (nullopt
// when the file could not be read): those of a decodable file whose key
// equals `system` and whose list is not empty; else nullopt, and the catalog
// is read instead.
std::optional<std::vector<Setting>> usableSettings(const std::optional<std::string>& fileText, std::string_view system);

// "2 " + the operating system's version + " " + the first of `languages`
// (nothing when there is none).
std::string systemKey(std::string_view operatingSystem, const std::vector<std::string>& languages);

// The running kernel's name, release and version (uname -srv), which changes
// with every system update.
std::string operatingSystemVersion();

// The user's languages as language tags ("de_DE.UTF-8" gives "de-DE"), best
// first: LANGUAGE's list, then the locale of messages (LC_ALL, LC_MESSAGES,
// LANG). Empty when the locale names no language ("C", "POSIX", unset).
std::vector<std::string> systemLanguages();

// $XDG_CACHE_HOME/com.dravimo.settings/settings.json. The folder is created
// (mode 0700) with its parents each time; a failure to create it is ignored
// and shows later as a failed read or write.
std::string cacheFile();

// The text of the cache file at `path`; nullopt when it cannot be read or is
// larger than maxCacheFileBytes.
std::optional<std::string> readCacheFile(const std::string& path);

// Writes `kept` to `path` atomically. Returns false when it cannot be
// written (the old file then stays).
bool writeCacheFile(const std::string& path, const Kept& kept);

}  // namespace sorvenix::settings
