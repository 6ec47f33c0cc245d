// The languages whose texts the catalog collects.
//
// A `Language` pairs the code under which texts are filed in a setting's
// maps with the localisation names under which the system's bundles file
// that language (keys of their string tables, names of their ".lproj"
// folders), in order of preference. Every read of the catalog works with one
// list of them, passed as a value to each lookup: two reads in flight never
// share mutable state. Pure functions, thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::settings {

struct Language {
  std::string code;
  std::vector<std::string> system;

  bool operator==(const Language&) const = default;
};

using Languages = std::vector<Language>;

namespace SettingsCatalog {

// The six supported languages: en, zh-Hans, zh-Hant, ja, de, es.
const Languages& sorvenixLanguages();

// The language of a system language tag ("de_DE", "zh-Hant-TW", "fr-CA"):
// a supported language when the tag names one, else the tag's first part
// with that part and part_REGION (the first later part of 2 or 3
// characters) as localisation names. Comparisons are case-sensitive; the
// empty tag gives "en".
Language language(std::string_view tag);

// The languages of one read: the supported ones, then those of `alsoIn`
// whose codes are not in the list yet, in the given order.
Languages languages(const std::vector<std::string>& alsoIn);

}  // namespace SettingsCatalog
}  // namespace sorvenix::settings
