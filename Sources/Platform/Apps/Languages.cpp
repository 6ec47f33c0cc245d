/*
 * Derives an ordered list of locale names from the environment and expands one locale into the
 * keys to try against a desktop file. Encodings are removed before names are compared, so
 * "C.UTF-8" is recognised as "C" and two spellings of a locale count as one.
 */
#include "Platform/Apps/Languages.hpp"

#include <algorithm>
#include <cstdlib>

namespace sorvenix::platform::apps {
namespace {

bool isUnset(const char* value) { return value == nullptr || value[0] == '\0'; }

// "C", "POSIX" and their encodings ("C.UTF-8") name no language.
bool namesNoLanguage(const std::string& locale) { return locale.empty() || locale == "C" || locale == "POSIX"; }

void addOnce(std::vector<std::string>& list, std::string locale) {
  if (namesNoLanguage(locale)) return;
  if (std::find(list.begin(), list.end(), locale) == list.end()) list.push_back(std::move(locale));
}

}  // namespace

std::string withoutEncoding(std::string_view locale) {
  const auto dot = locale.find('.');
  if (dot == std::string_view::npos) return std::string(locale);
  // The search starts at the dot, so only the encoding between it and '@' is cut:
  // "de_DE.UTF-8@euro" becomes "de_DE@euro".
  const auto at = locale.find('@', dot);
  std::string result(locale.substr(0, dot));
  if (at != std::string_view::npos) result += locale.substr(at);
  return result;
}

std::vector<std::string> languagesFrom(const LanguageSettings& settings) {
  // An empty variable counts as unset, so LC_ALL="" lets LC_MESSAGES or LANG decide.
  const char* messages = !isUnset(settings.lcAll)        ? settings.lcAll
                         : !isUnset(settings.lcMessages) ? settings.lcMessages
                                                         : settings.lang;
  std::vector<std::string> result;
  if (isUnset(messages)) return result;
  const std::string locale = withoutEncoding(messages);
  if (namesNoLanguage(locale)) return result;
  if (!isUnset(settings.language)) {
    std::string_view list(settings.language);
    while (!list.empty()) {
      const auto colon = list.find(':');
      addOnce(result, withoutEncoding(list.substr(0, colon)));
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  // Comes last as the final choice: LANGUAGE "de:fr:de" with LANG "en_US.UTF-8" gives "de", "fr",
  // "en_US".
  addOnce(result, locale);
  return result;
}

std::vector<std::string> userLanguages() {
  return languagesFrom(
      {std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")});
}

std::vector<std::string> localeFallbacks(std::string_view locale) {
  const std::string plain = withoutEncoding(locale);
  const auto at = plain.find('@');
  const std::string modifier = at == std::string::npos ? std::string() : plain.substr(at);
  // With no '@', at is npos and substr takes the whole string. "sr_RS@latin" splits into head
  // "sr_RS" and modifier "@latin", giving "sr_RS@latin", "sr_RS", "sr@latin", "sr".
  const std::string head = plain.substr(0, at);
  const auto underscore = head.find('_');
  const std::string lang = head.substr(0, underscore);
  std::vector<std::string> result;
  if (lang.empty()) return result;
  if (underscore != std::string::npos) {
    if (!modifier.empty()) result.push_back(head + modifier);
    result.push_back(head);
  }
  if (!modifier.empty()) result.push_back(lang + modifier);
  result.push_back(lang);
  return result;
}

}  // namespace sorvenix::platform::apps
