/*
 * Stores the catalog as JSON text and decides whether a stored copy may still be used. On the way
 * in, the text from readCacheFile goes to usableSettings, which decodes it and compares its key
 * with the current one. On the way out, writeCacheFile encodes a Kept and replaces the file. Keys
 * are compared as whole strings, so the key must be composed the same way for writing and for
 * checking.
 */
#include "SystemSettings/SettingsCatalog/SettingsCache.hpp"

#include "Platform/Apps/Languages.hpp"
#include "plugin-kit/Json.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/Paths.hpp"

#include <sys/utsname.h>

#include <algorithm>

namespace sorvenix::settings {
namespace json = boost::json;

std::string encodeKept(const Kept& kept) {
  // Nothing in a Kept can fail to encode: it holds no floating-point number.
  return kit::encode(kept).value_or(std::string());
}

std::optional<Kept> decodeKept(std::string_view text) {
  const std::optional<json::value> parsed = kit::parseJSON(text);
  if (!parsed) return std::nullopt;
  // JSON of the wrong shape makes the decoder throw. Turning that into nullopt lets callers treat
  // it like text that does not parse.
  try {
    return kit::decode<Kept>(*parsed);
  } catch (const kit::RPCError&) {
    return std::nullopt;
  }
}

std::optional<std::vector<Setting>> usableSettings(const std::optional<std::string>& fileText,
                                                   std::string_view system) {
  if (!fileText) return std::nullopt;
  std::optional<Kept> kept = decodeKept(*fileText);
  if (!kept || kept->system != system || kept->settings.empty()) return std::nullopt;
  return std::move(kept->settings);
}

std::string systemKey(std::string_view operatingSystem, const std::vector<std::string>& languages) {
  // Languages {"de-DE", "en"} add only "de-DE" to the key, so a change further down the list keeps
  // the cache usable.
  std::string key = "2 ";
  key += operatingSystem;
  key += ' ';
  if (!languages.empty()) key += languages.front();
  return key;
}

std::string operatingSystemVersion() {
  struct utsname name {};
  if (uname(&name) != 0) return std::string();
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

std::vector<std::string> systemLanguages() {
  std::vector<std::string> tags;
  for (std::string locale : platform::apps::userLanguages()) {
    // A modifier (@euro, @latin) names no part of a language tag.
    locale = locale.substr(0, locale.find('@'));
    for (char& c : locale) {
      if (c == '_') c = '-';
    }
    // Duplicates are looked for after the rewriting, so "de_DE" and "de_DE@euro" give one "de-DE",
    // at the place of the earlier one.
    if (!locale.empty() && std::find(tags.begin(), tags.end(), locale) == tags.end()) tags.push_back(locale);
  }
  return tags;
}

std::string cacheFile() {
  const std::string folder = platform::paths::cacheHome() + "/com.dravimo.settings";
  platform::files::makeFolders(folder);
  return folder + "/settings.json";
}

std::optional<std::string> readCacheFile(const std::string& path) {
  return platform::files::readRegularFile(path, maxCacheFileBytes);
}

bool writeCacheFile(const std::string& path, const Kept& kept) {
  return platform::files::replaceFile(path, encodeKept(kept)) == 0;
}

}  // namespace sorvenix::settings
