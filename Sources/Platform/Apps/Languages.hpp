// The user's languages and the Desktop Entry Specification's locale matching.
//
// Locales are POSIX locale names, lang[_COUNTRY][.ENCODING][@MODIFIER]; the
// encoding never takes part in matching and is dropped. Pure functions apart
// from `userLanguages`, which reads the environment; all are thread-safe as
// long as nobody changes the environment meanwhile.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::apps {

// The environment values that name the user's languages; nullptr for unset.
struct LanguageSettings {
  const char* language = nullptr;    // LANGUAGE: a ':'-separated priority list
  const char* lcAll = nullptr;       // LC_ALL
  const char* lcMessages = nullptr;  // LC_MESSAGES
  const char* lang = nullptr;        // LANG
};

// The user's languages, best first, as gettext chooses message catalogs: the
// locale of messages is the first non-empty of LC_ALL, LC_MESSAGES and LANG;
// when it is unset, "C" or "POSIX" (any encoding) the list is empty, since
// gettext then ignores LANGUAGE too; otherwise the entries of LANGUAGE come
// first, then that locale. Encodings are dropped, "C"/"POSIX" entries and
// repeats left out.
std::vector<std::string> languagesFrom(const LanguageSettings& settings);

// `languagesFrom` of this process's environment.
std::vector<std::string> userLanguages();

// `locale` without its ".ENCODING" part.
std::string withoutEncoding(std::string_view locale);

// The locale keys to try for `locale`, best first, by the Desktop Entry
// Specification: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang
// (those that the locale's parts allow). Empty for an empty locale.
std::vector<std::string> localeFallbacks(std::string_view locale);

}  // namespace sorvenix::platform::apps
