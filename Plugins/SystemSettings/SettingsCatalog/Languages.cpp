/*
 * Maps system language tags to the languages whose texts are collected. A tag is split into parts,
 * and the first part, for Chinese also the script and region, selects an entry of one constant
 * table; a tag that fits none gets a language built from its own parts. The list for a read starts
 * as a copy of that table, so additions never touch the shared one.
 */
#include "SystemSettings/SettingsCatalog/Languages.hpp"

#include "Platform/Text/Text.hpp"

#include <algorithm>

namespace sorvenix::settings::SettingsCatalog {
namespace {

// An unlisted code falls back to the first table entry, so "en" has to stay first there.
const Language& supported(std::string_view code) {
  for (const Language& language : sorvenixLanguages()) {
    if (language.code == code) return language;
  }
  return sorvenixLanguages().front();
}

std::vector<std::string> tagParts(std::string_view tag) {
  std::vector<std::string> parts;
  std::string part;
  for (const char c : tag) {
    if (c == '-' || c == '_') {
      if (!part.empty()) parts.push_back(std::move(part));
      part.clear();
    } else {
      part.push_back(c);
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

bool hasPart(const std::vector<std::string>& parts, std::initializer_list<std::string_view> wanted) {
  return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
    return std::find(wanted.begin(), wanted.end(), part) != wanted.end();
  });
}

std::size_t characters(std::string_view text) {
  return platform::text::isASCII(text) ? text.size() : platform::text::graphemeCount(text);
}

}  // namespace

const Languages& sorvenixLanguages() {
  static const Languages table = {
      {"en", {"en"}},
      {"zh-Hans", {"zh_CN", "zh-Hans", "zh_Hans"}},
      {"zh-Hant", {"zh_TW", "zh-Hant", "zh_HK"}},
      {"ja", {"ja"}},
      {"de", {"de"}},
      {"es", {"es", "es_419"}},
  };
  return table;
}

Language language(std::string_view tag) {
  const std::vector<std::string> parts = tagParts(tag);
  if (parts.empty()) return supported("en");
  const std::string& first = parts.front();
  if (first == "zh") {
    // The script outranks the region: "zh-Hans-HK" gives zh-Hans, and HK counts only when neither
    // script is named.
    if (hasPart(parts, {"Hant"})) return supported("zh-Hant");
    if (hasPart(parts, {"Hans"})) return supported("zh-Hans");
    if (hasPart(parts, {"TW", "HK", "MO"})) return supported("zh-Hant");
    return supported("zh-Hans");
  }
  for (const Language& language : sorvenixLanguages()) {
    if (language.code == first) return language;
  }
  Language outside{first, {first}};
  // A script part is too long to be taken as a region: "sr-Latn-RS" skips Latn and yields the
  // names "sr" and "sr_RS".
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (const std::size_t length = characters(parts[i]); length == 2 || length == 3) {
      outside.system.push_back(first + "_" + parts[i]);
      break;
    }
  }
  return outside;
}

Languages languages(const std::vector<std::string>& alsoIn) {
  Languages list = sorvenixLanguages();
  for (const std::string& tag : alsoIn) {
    Language extra = language(tag);
    // The first tag of a code wins: after "fr-CA", "fr-FR" adds nothing, and the names stay "fr"
    // and "fr_CA".
    const bool known = std::any_of(list.begin(), list.end(), [&](const Language& l) { return l.code == extra.code; });
    if (!known) list.push_back(std::move(extra));
  }
  return list;
}

}  // namespace sorvenix::settings::SettingsCatalog
