// The user's language and the choice among the languages a program or a
// plug-in has texts in.
//
// The preferred language is one BCP 47 tag taken from the locale of
// messages: the first non-empty of LC_ALL, LC_MESSAGES and LANG, its
// encoding and modifier dropped and "_" written "-" ("de_DE.UTF-8" gives
// "de-DE"); "en" when none is set or it is "C" or "POSIX". The best match
// among available languages is ICU's LocaleMatcher (CLDR language
// distances): a regional variant fits its language ("de-CH" takes "de"),
// scripts are kept apart ("zh-TW" takes "zh-Hant", never "zh-Hans").
//
// Pure functions apart from preferredLanguage, which reads the environment;
// all are thread-safe as long as nobody changes the environment meanwhile.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::localization {

// The environment values that name the locale of messages; nullptr for unset.
struct LocaleVariables {
  const char* lcAll = nullptr;
  const char* lcMessages = nullptr;
  const char* lang = nullptr;
};

std::string preferredLanguageFrom(const LocaleVariables& variables);

// preferredLanguageFrom this process's environment.
std::string preferredLanguage();

// The index in `available` of the language that fits `preferred` best, the
// first of equal ones; nullopt when none fits at all. Entries may be written
// with "_" ("pt_BR"); entries and a preference that are no language tag
// ("README", "") match nothing.
std::optional<std::size_t> bestLanguage(const std::vector<std::string>& available, std::string_view preferred);

}  // namespace sorvenix::platform::localization
