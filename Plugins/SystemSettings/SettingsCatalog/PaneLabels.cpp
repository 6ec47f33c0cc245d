// The labels of a pane: short interface texts of its string tables that
// look like the names of settings.
#include "SystemSettings/SettingsCatalog/FolderEntries.hpp"
#include "SystemSettings/SettingsCatalog/Pane.hpp"
#include "SystemSettings/SettingsCatalog/StringTable.hpp"
#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

#include "Platform/Text/Text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>

namespace sorvenix::settings {
namespace text = platform::text;
namespace {

// Texts that are never labels, however they are set.
constexpr std::array<std::string_view, 8> nonLabelMarks = {"%", "\n", "@", "{", "<", "_", "\u2026", "..."};

constexpr std::array<std::string_view, 10> closingPunctuation = {".",      "\u3002", ":",      "\uFF1A", "?",
                                                                 "\uFF1F", "!",      "\uFF01", ",",      "\uFF0C"};

// The one scalar of a cluster, or nullopt when it has several.
std::optional<UChar32> singleScalar(const icu::UnicodeString& cluster) {
  if (cluster.countChar32() != 1) return std::nullopt;
  return cluster.char32At(0);
}

// Normalising both sides to NFC makes a letter with a combining accent equal to its precomposed
// form, so the case tests do not depend on how a text was encoded.
bool canonicallyEqual(const icu::UnicodeString& a, const icu::UnicodeString& b) {
  std::string left, right;
  a.toUTF8String(left);
  b.toUTF8String(right);
  return text::nfc(left) == text::nfc(right);
}

// Whether a character is upper-case: an Uppercase scalar, or a cased
// character that upper-casing leaves as it is.
bool isUppercase(std::string_view cluster) {
  const icu::UnicodeString character =
      icu::UnicodeString::fromUTF8(icu::StringPiece(cluster.data(), static_cast<int32_t>(cluster.size())));
  const std::optional<UChar32> scalar = singleScalar(character);
  if (scalar && u_hasBinaryProperty(*scalar, UCHAR_UPPERCASE)) return true;
  // A character without the Uppercase property passes only if upper-casing keeps it and it has
  // case at all. "3" is unchanged but uncased, so "3D Effects" is no English label; the titlecase
  // letter U+01C5 changes to U+01C4 and fails.
  icu::UnicodeString upper(character);
  upper.toUpper(icu::Locale::getRoot());
  if (!canonicallyEqual(upper, character)) return false;
  if (scalar) return u_hasBinaryProperty(*scalar, UCHAR_CASED);
  // The Cased property belongs to single scalars, so for a cluster of several a change under
  // lower-casing stands in for it: E with a combining acute accent changes and counts as
  // upper-case.
  icu::UnicodeString lower(character);
  lower.toLower(icu::Locale::getRoot());
  return !canonicallyEqual(lower, character);
}

std::size_t wordCount(std::string_view text) {
  std::size_t words = 0;
  bool inWord = false;
  for (const char c : text) {
    if (c == ' ') {
      inWord = false;
    } else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  return words;
}

// The table name of a ".loctable" path: its last component without the
// extension.
std::string tableName(std::string_view path) {
  std::string_view name = lastPathComponent(path);
  // The added 1 is the dot, so the path must have an extension, as those that labels takes from
  // entriesWithExtension do: "Localizable.loctable" loses 9 of its 20 characters.
  name.remove_suffix(pathExtension(name).size() + 1);
  return std::string(name);
}

}  // namespace

// isLabel looks up a lower-cased text here, so an entry with a capital would never match. English
// texts under 4 characters need no entry, since the length test has refused them by then.
const std::unordered_set<std::string>& Pane::dull() {
  static const std::unordered_set<std::string> texts = {
      "cancel",      "done",    "continue", "close",      "back",     "next",    "apply",
      "remove",      "delete",  "edit",     "learn more", "not now",  "turn on", "turn off",
      "enable",      "disable", "never",    "always",     "none",     "other",   "automatic",
      "auto",        "default", "small",    "medium",     "large",    "search",  "unknown",
      "error",       "loading", "details",  "options",    "advanced", "allow",   "don\u2019t allow",
      "don't allow", "open",    "save",     "show",       "hide",     "name",    "password",
      "username",    "info",    "help",     "revert",     "reset",    "confirm"};
  return texts;
}

bool Pane::isLabel(std::string_view candidate, bool english) {
  const std::string repaired = text::isValidUTF8(candidate) ? std::string(candidate) : text::repairUTF8(candidate);
  const std::vector<std::size_t> bounds = text::graphemeBoundaries(repaired);
  const std::size_t characters = bounds.size() - 1;
  // Both minimums are at least 2, so past this test the list holds at least three boundaries, and
  // both bounds[1] and bounds[bounds.size() - 2] exist.
  if (english ? (characters < 4 || characters > 64) : (characters < 2 || characters > 48)) return false;
  for (const std::string_view mark : nonLabelMarks) {
    if (repaired.find(mark) != std::string::npos) return false;
  }
  const std::string_view last = std::string_view(repaired).substr(bounds[bounds.size() - 2]);
  for (const std::string_view mark : closingPunctuation) {
    if (last == mark) return false;
  }
  if (!english) return true;
  if (!isUppercase(std::string_view(repaired).substr(0, bounds[1]))) return false;
  if (wordCount(repaired) > 10) return false;
  return !dull().contains(text::lowercase(repaired));
}

std::vector<Setting> Pane::labels(const Languages& languages) const {
  std::vector<Setting> records;
  // Shared by all tables, so the first table in path order keeps a text that a later one repeats.
  std::unordered_set<std::string> seen;  // lower-cased English texts of this pane
  const std::string url = std::string(deepLinkPrefix) + id;
  for (const std::string& path : entriesWithExtension(resources, "loctable")) {
    if (lastPathComponent(path).starts_with("InfoPlist")) continue;
    const StringTable table = SettingsCatalog::table(path);
    const auto english = table.find("en");
    if (english == table.end() || english->second.empty()) continue;
    std::vector<std::string> keys;
    keys.reserve(english->second.size());
    for (const auto& entry : english->second) keys.push_back(entry.first);
    // The order decides which of two keys with the same text gets the record, so it must not
    // depend on the map's.
    sortTexts(keys);
    const std::string name = tableName(path);
    for (const std::string& key : keys) {
      const std::string& value = english->second.at(key);
      // A text enters seen only after passing isLabel. "Night Shift" followed by "Night shift"
      // gives one record, under the first key.
      if (!isLabel(value, true) || !seen.insert(text::lowercase(value)).second) continue;
      Texts titles = SettingsCatalog::translations(key, table, languages);
      std::erase_if(titles, [](const auto& title) { return !isLabel(title.second, false); });
      // The filter above applies the 48-character limit to an English title too, so an English
      // label of 49 to 64 characters would be lost there if it were not put back here.
      titles["en"] = value;
      records.push_back({id + "#label/" + name + "/" + key, Setting::Level::label, url, std::move(titles), {}, names});
    }
  }
  return records;
}

}  // namespace sorvenix::settings
