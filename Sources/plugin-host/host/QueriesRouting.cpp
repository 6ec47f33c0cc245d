// Routing a typed line to a plug-in: by a keyword word anywhere in the line,
// or by a plug-in's automatic triggers. Lines are read as the user sees
// them: character by character (grapheme clusters), keywords compared in
// one normal form, so "é" typed decomposed still matches.
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Localization/Localized.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"
#include "SorvenixCore/query/Query.hpp"
#include "plugin-host/host/PluginRegistry.hpp"
#include "plugin-host/host/PluginQueries.hpp"

namespace sorvenix::host {
namespace {

namespace text = platform::text;

constexpr std::string_view fullWidthColon = "\xEF\xBC\x9A";  // U+FF1A

// `text` as a JSON string, as the user writes it into state.json.
std::string jsonText(std::string_view text) {
  std::string out;
  platform::json::writeString(text, out, platform::json::wireOptions);
  return out;
}

// The characters of valid UTF-8 text, as views into it. In ASCII text every
// byte is taken as one; the one pair that is a single character there, CR
// LF, is white space either way.
std::vector<std::string_view> characters(std::string_view utf8) {
  std::vector<std::string_view> result;
  if (text::isASCII(utf8)) {
    result.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) result.push_back(utf8.substr(i, 1));
    return result;
  }
  const std::vector<std::size_t> bounds = text::graphemeBoundaries(utf8);
  result.reserve(bounds.size());
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    result.push_back(utf8.substr(bounds[i], bounds[i + 1] - bounds[i]));
  return result;
}

// Whether a character ends at `offset` of valid UTF-8 text.
bool isCharacterBoundary(std::string_view utf8, std::size_t offset) {
  if (offset == 0 || offset >= utf8.size()) return true;
  const auto before = static_cast<unsigned char>(utf8[offset - 1]);
  const auto after = static_cast<unsigned char>(utf8[offset]);
  if (before < 0x80 && after < 0x80) return !(before == '\r' && after == '\n');
  return text::graphemeBoundaryAtOrBelow(utf8, offset) == offset;
}

// Whether text begins with the whole characters of prefix.
bool beginsWith(std::string_view utf8, std::string_view prefix) {
  return utf8.starts_with(prefix) && isCharacterBoundary(utf8, prefix.size());
}

bool beginsWithCharacter(std::string_view word, char character) {
  return beginsWith(word, std::string_view(&character, 1));
}

// Lower-cased in one normal form, for comparing words with keywords.
std::string comparable(std::string_view word) { return text::nfc(text::lowercase(word)); }

// Whether the lower-cased word begins with one of the keywords followed by ":".
bool beginsWithKeyword(const std::string& lowered, const std::vector<std::string>& keywords) {
  for (const std::string& keyword : keywords) {
    if (lowered.size() > keyword.size() && lowered[keyword.size()] == ':' && lowered.starts_with(keyword) &&
        isCharacterBoundary(lowered, keyword.size() + 1)) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> comparableAll(const std::set<std::string>& words) {
  std::vector<std::string> result;
  result.reserve(words.size());
  for (const std::string& word : words) result.push_back(comparable(word));
  return result;
}

bool isFilterWord(std::string_view word) {
  static const std::vector<std::string> reserved = comparableAll(core::Query::reservedModifiers());
  if (beginsWithCharacter(word, '!')) return true;
  for (std::string_view character : characters(word)) {
    if (character == "*" || character == "?" || character == "/" || character == "|") return true;
  }
  return beginsWithKeyword(comparable(word), reserved);
}

void removeQuotes(std::string& word) { std::erase(word, '"'); }

void appendWord(std::string& joined, std::string_view word) {
  if (word.empty()) return;
  if (!joined.empty()) joined.push_back(' ');
  joined.append(word);
}

// The line with the full-width colon of each occurrence of `keyword` +
// U+FF1A that starts the line or follows white space made ":".
std::string halfwidthColonAfter(const std::string& line, const std::string& keyword) {
  const std::vector<std::string_view> chars = characters(line);
  const std::size_t length = characters(keyword).size();
  const std::string wanted = comparable(keyword);
  std::vector<std::size_t> colons;  // indexes into chars
  for (std::size_t i = 0; i + length < chars.size(); ++i) {
    if (chars[i + length] != fullWidthColon || (i > 0 && !text::startsWithWhiteSpace(chars[i - 1]))) continue;
    const std::size_t start = static_cast<std::size_t>(chars[i].data() - line.data());
    const std::size_t end = static_cast<std::size_t>(chars[i + length].data() - line.data());
    if (comparable(std::string_view(line).substr(start, end - start)) != wanted) continue;
    colons.push_back(i + length);
    i += length;
  }
  if (colons.empty()) return line;
  std::string mapped;
  mapped.reserve(line.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const bool colon = next < colons.size() && colons[next] == i;
    if (colon) ++next;
    mapped.append(colon ? std::string_view(":") : chars[i]);
  }
  return mapped;
}

}  // namespace

std::vector<std::string> PluginQueries::tokens(std::string_view line) {
  const std::string valid = text::isValidUTF8(line) ? std::string(line) : text::repairUTF8(line);
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::string_view character : characters(valid)) {
    if (character == "\"") {
      word.append(character);
      quoted = !quoted;
    } else if (!quoted && text::startsWithWhiteSpace(character)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(character);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

PluginQueries::SplitWords PluginQueries::split(const std::vector<std::string>& words) {
  SplitWords result;
  for (const std::string& word : words) {
    if (!beginsWithCharacter(word, '"') && isFilterWord(word)) {
      appendWord(result.filter, word);
      continue;
    }
    std::string asked = word;
    removeQuotes(asked);
    appendWord(result.text, asked);
  }
  return result;
}

std::string PluginQueries::halfwidthKeywords(std::string_view line, const std::set<std::string>& modifiers) {
  std::string mapped = core::Query::halfwidthSyntax(line);
  // ASCII keywords are left to halfwidthSyntax, which maps a colon after
  // ASCII letters that start a term.
  if (mapped.find(fullWidthColon) == std::string::npos) return mapped;
  for (const std::string& keyword : modifiers) {
    if (!keyword.empty() && !text::isASCII(keyword)) mapped = halfwidthColonAfter(mapped, keyword);
  }
  return mapped;
}

std::optional<PluginQueries::Routed> PluginQueries::route(std::string_view line,
                                                          const std::set<std::string>& modifiers) {
  if (modifiers.empty()) return std::nullopt;
  std::vector<std::string> words = tokens(halfwidthKeywords(line, modifiers));
  const std::vector<std::string> keywords = comparableAll(modifiers);
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string lowered = comparable(words[i]);
    if (!beginsWithKeyword(lowered, keywords)) continue;
    // Keywords hold no colon, so the first colon ends the keyword, in the
    // word as typed and lower-cased alike.
    Routed routed{.modifier = lowered.substr(0, lowered.find(':')), .text = {}, .filter = {}, .isAuto = false};
    std::string rest = words[i].substr(words[i].find(':') + 1);
    removeQuotes(rest);
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(i));
    SplitWords others = split(words);
    appendWord(routed.text, rest);
    appendWord(routed.text, others.text);
    routed.filter = std::move(others.filter);
    return routed;
  }
  return std::nullopt;
}

std::vector<PluginQueries::Routed> PluginQueries::autoRouted(std::string_view line) const {
  const std::string folded = text::foundationFold(line);
  std::vector<std::string> modifiersKept;
  for (const InstalledPlugin& plugin : *core_.plugins()) {
    if (!plugin.enabled || !plugin.manifest.query || !plugin.manifest.query->isAuto.value_or(false)) continue;
    const auto& triggers = plugin.manifest.query->triggers;
    if (triggers && !triggers->empty()) {
      const bool triggered = std::any_of(triggers->begin(), triggers->end(), [&](const std::string& trigger) {
        return !trigger.empty() && folded.find(text::foundationFold(trigger)) != std::string::npos;
      });
      if (!triggered) continue;
    }
    // Last: it reads the settings, secrets included.
    if (!services_.registry.missingSettings(plugin.id()).empty()) continue;
    modifiersKept.push_back(plugin.manifest.query->modifier);
  }
  if (modifiersKept.empty() || route(line, services_.registry.modifiers())) return {};
  SplitWords words = split(tokens(core::Query::halfwidthSyntax(line)));
  if (words.text.empty()) return {};
  std::vector<Routed> routes;
  for (std::string& modifier : modifiersKept) {
    routes.push_back(
        Routed{.modifier = std::move(modifier), .text = words.text, .filter = words.filter, .isAuto = true});
  }
  return routes;
}

InstalledPlugin PluginQueries::pluginAnswering(const Routed& routed) const {
  const HostCore::PluginList list = core_.plugins();
  const std::string wanted = text::nfc(routed.modifier);
  const auto found = std::find_if(list->begin(), list->end(), [&](const InstalledPlugin& plugin) {
    return plugin.enabled && plugin.manifest.query && text::nfc(plugin.manifest.query->modifier) == wanted;
  });
  if (found == list->end()) throw kit::RPCError::methodNotFound(routed.modifier + ":");
  const std::vector<PluginManifest::Setting> missing = services_.registry.missingSettings(found->id());
  if (missing.empty()) return *found;
  // There is no settings screen: the user is shown the entry of the host's
  // state file to write, which takes them in (a secret into the secret store).
  std::string titles;
  std::string keys;
  for (const PluginManifest::Setting& setting : missing) {
    if (!titles.empty()) titles += ", ";
    titles += setting.title.value_or(setting.key);
    if (!keys.empty()) keys += ", ";
    keys += jsonText(setting.key) + ": \"\u2026\"";
  }
  throw kit::RPCError::needsSetup(platform::localization::localized(
      "needs its {0} \u2014 set {1} in {2}",
      "A plugin can't answer until settings are filled in: their titles (\u201CAPI Key\u201D), the JSON entry to "
      "write, and the path of the host's state file",
      {titles, "\"settings\": {" + jsonText(found->id()) + ": {" + keys + "}}", core_.statePath()}));
}

}  // namespace sorvenix::host
