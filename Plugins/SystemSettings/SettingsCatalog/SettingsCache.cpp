#include "SystemSettings/SettingsCatalog/SettingsCache.hpp"

#include "SystemSettings/SettingsCatalog/SettingJson.hpp"

#include "Platform/Apps/Languages.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Files/ReplaceFile.hpp"
#include "Platform/Paths/Paths.hpp"

#include <boost/json/parse.hpp>
#include <sys/utsname.h>

#include <algorithm>

namespace sorvenix::settings {
namespace json = boost::json;

std::optional<std::string> encodeKept(const Kept& kept) {
  json::array settings;
  settings.reserve(kept.settings.size());
  for (const Setting& setting : kept.settings) settings.push_back(toJson(setting));
  json::object object;
  object.emplace("system", kept.system);
  object.emplace("settings", std::move(settings));
  std::string text;
  if (!platform::json::writeCompact(object, text)) return std::nullopt;
  return text;
}

std::optional<Kept> decodeKept(std::string_view text) {
  json::parse_options options;  // strict
  options.max_depth = 16;
  json::error_code error;
  const json::value parsed = json::parse(text, error, {}, options);
  const json::object* object = error ? nullptr : parsed.if_object();
  if (!object) return std::nullopt;
  const json::value* system = object->if_contains("system");
  const json::value* settings = object->if_contains("settings");
  if (!system || !system->is_string() || !settings || !settings->is_array()) return std::nullopt;
  Kept kept;
  kept.system = std::string(system->as_string());
  kept.settings.reserve(settings->as_array().size());
  for (const json::value& value : settings->as_array()) {
    std::optional<Setting> setting = settingFromJson(value);
    if (!setting) return std::nullopt;
    kept.settings.push_back(std::move(*setting));
  }
  return kept;
}

std::optional<std::vector<Setting>> usableSettings(const std::optional<std::string>& fileText,
                                                   std::string_view system) {
  if (!fileText) return std::nullopt;
  std::optional<Kept> kept = decodeKept(*fileText);
  if (!kept || kept->system != system || kept->settings.empty()) return std::nullopt;
  return std::move(kept->settings);
}

std::string systemKey(std::string_view operatingSystem, const std::vector<std::string>& languages) {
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
  const std::optional<std::string> text = encodeKept(kept);
  return text && platform::files::replaceFile(path, *text) == 0;
}

}  // namespace sorvenix::settings
