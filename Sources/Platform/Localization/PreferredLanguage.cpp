/*
 * Derives one language tag from the environment and picks the closest entry of a list with ICU's
 * matcher. The preference and the list entries pass through the same tag parser, and text that
 * names no language drops out before matching. The answer is a position in the caller's list,
 * translated back from the matcher's own numbering.
 */
#include "Platform/Localization/PreferredLanguage.hpp"

#include <unicode/localematcher.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cstdlib>

namespace sorvenix::platform::localization {
namespace {

// An empty variable counts as unset, so LC_ALL="" lets LC_MESSAGES decide.
bool isUnset(const char* value) { return value == nullptr || value[0] == '\0'; }

// The ICU locale of a language tag, nullopt when the text is none. ICU
// would read a bad tag as the root locale, which must match nothing.
std::optional<icu::Locale> localeOf(std::string_view tag) {
  std::string text(tag);
  std::replace(text.begin(), text.end(), '_', '-');
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(text, status);
  if (U_FAILURE(status) || locale.isBogus() || locale.getLanguage()[0] == '\0') return std::nullopt;
  return locale;
}

}  // namespace

std::string preferredLanguageFrom(const LocaleVariables& variables) {
  // The first variable that is set decides alone, even when it names no language: LC_ALL=C with
  // LANG=de_DE gives "en".
  const char* messages = !isUnset(variables.lcAll)        ? variables.lcAll
                         : !isUnset(variables.lcMessages) ? variables.lcMessages
                                                          : variables.lang;
  if (isUnset(messages)) return "en";
  std::string_view locale(messages);
  // Without a "." or "@" the search gives npos and substr keeps the whole text.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return "en";
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::string preferredLanguage() {
  return preferredLanguageFrom({std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG")});
}

std::optional<std::size_t> bestLanguage(const std::vector<std::string>& available, std::string_view preferred) {
  const std::optional<icu::Locale> desired = localeOf(preferred);
  if (!desired) return std::nullopt;
  icu::LocaleMatcher::Builder builder;
  // With no default locale, a preference that fits nothing is reported as no match rather than as
  // a fallback language.
  builder.setNoDefaultLocale();
  // The matcher numbers only the locales it was given; remember their places.
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < available.size(); ++i) {
    if (const auto locale = localeOf(available[i])) {
      builder.addSupportedLocale(*locale);
      // For {"", "de"} only "de" reaches the matcher, as its number 0, and places[0] is 1.
      places.push_back(i);
    }
  }
  if (places.empty()) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::LocaleMatcher matcher = builder.build(status);
  if (U_FAILURE(status)) return std::nullopt;
  const icu::LocaleMatcher::Result result = matcher.getBestMatchResult(*desired, status);
  const int32_t index = result.getSupportedIndex();
  if (U_FAILURE(status) || index < 0 || static_cast<std::size_t>(index) >= places.size()) return std::nullopt;
  return places[static_cast<std::size_t>(index)];
}

}  // namespace sorvenix::platform::localization
