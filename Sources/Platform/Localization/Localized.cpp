/*
 * Looks up English sentences in one translation table and fills numbered placeholders into the
 * result. The free functions share a process-wide localizer built on first use: it lists the
 * catalogs beside the executable, picks a language by the user's preference and reads that one
 * catalog into memory. When the folder or the catalog cannot be used, the table stays empty and
 * lookups return their English key.
 */
#include "Platform/Localization/Localized.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Localization/LanguageFiles.hpp"
#include "Platform/Localization/PreferredLanguage.hpp"

#include <boost/json/value.hpp>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorvenix::platform::localization {
namespace {

// A catalog is a flat table of sentences; anything near this size is no catalog.
constexpr std::size_t maxCatalogBytes = 4 << 20;
// It is flat too: deeper nesting than this is no catalog either.
constexpr std::size_t catalogDepth = 32;

std::optional<Localizer::Table> readCatalog(const std::string& path) {
  const std::optional<std::string> bytes = files::readRegularFile(path, maxCatalogBytes);
  if (!bytes) return std::nullopt;
  const std::optional<boost::json::value> parsed = json::readJSON(*bytes, catalogDepth);
  const boost::json::object* object = parsed ? parsed->if_object() : nullptr;
  if (object == nullptr) return std::nullopt;
  Localizer::Table table;
  for (const auto& member : *object) {
    // A member that is not a string is skipped, and the rest of the catalog still counts.
    if (const boost::json::string* text = member.value().if_string()) {
      table.emplace(std::string(member.key()), std::string(*text));
    }
  }
  return table;
}

std::string programMessagesFolder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // The first parent_path drops the program's name, the second its folder: "/usr/bin/x" gives
  // "/usr/share/sorvenix/messages".
  return (program.parent_path().parent_path() / "share/sorvenix/messages").string();
}

}  // namespace

std::string fillPlaceholders(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string result;
  result.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    if (open == std::string_view::npos) break;
    std::size_t end = open + 1;
    std::size_t index = 0;
    // At most three digits are read, so index stays below 1000 and cannot overflow. "{1234}" stops
    // before the 4, finds no closing brace there and stays as written.
    while (end < text.size() && end - open <= 3 && text[end] >= '0' && text[end] <= '9') {
      index = index * 10 + static_cast<std::size_t>(text[end] - '0');
      ++end;
    }
    const bool placeholder = end > open + 1 && end < text.size() && text[end] == '}' && index < values.size();
    result.append(text.substr(at, open - at));
    if (placeholder) {
      result.append(values.begin()[index]);
      at = end + 1;
    } else {
      // Only the brace is copied and the scan resumes right behind it, so a placeholder can still
      // start there: "{{0}" with the value "x" gives "{x".
      result.push_back('{');
      at = open + 1;
    }
  }
  result.append(text.substr(std::min(at, text.size())));
  return result;
}

Localizer Localizer::fromFolder(const std::string& folder, std::string_view preferred) {
  std::vector<std::string> candidates = languageFiles(folder);
  if (candidates.empty()) return Localizer();
  candidates.push_back("en");  // English needs no catalog, so it must be able to win
  const std::optional<std::size_t> best = bestLanguage(candidates, preferred);
  // This also covers a folder with its own "en.json", which is therefore not read.
  if (!best || candidates[*best] == "en") return Localizer();
  std::optional<Table> table = readCatalog(folder + "/" + candidates[*best] + std::string(languageFileSuffix));
  if (!table) return Localizer();
  return Localizer(candidates[*best], std::move(*table));
}

const Localizer& Localizer::current() {
  // The environment and the catalog are read at the first call only; later changes to either have
  // no effect in this process.
  static const Localizer localizer = fromFolder(programMessagesFolder(), preferredLanguage());
  return localizer;
}

std::string Localizer::text(std::string_view english) const {
  // The lookup needs a std::string copy of the key, which an empty table saves.
  if (!table_.empty()) {
    const auto found = table_.find(std::string(english));
    if (found != table_.end() && !found->second.empty()) return found->second;
  }
  return std::string(english);
}

std::string Localizer::text(std::string_view english, std::initializer_list<std::string_view> values) const {
  // The lookup comes first because the catalog's keys hold the placeholders unfilled.
  return fillPlaceholders(text(english), values);
}

std::string localized(std::string_view english, std::string_view /*comment*/) {
  return Localizer::current().text(english);
}

std::string localized(std::string_view english, std::string_view /*comment*/,
                      std::initializer_list<std::string_view> values) {
  return Localizer::current().text(english, values);
}

}  // namespace sorvenix::platform::localization
