/*
 * Turns the text of a desktop file into a DesktopEntry and answers questions about it.
 * parseDesktopEntry splits the text into lines and hands each key of the wanted group to apply,
 * which undoes the string escapes and stores the value. Exec is decoded in two layers: apply
 * removes the string escapes when parsing, and execWords removes the quoting when program() asks
 * for it. Localized values stay in lists that lookup searches by locale fallback.
 */
#include "Platform/Apps/DesktopEntry.hpp"

#include "Platform/Apps/Languages.hpp"
#include "Platform/Files/ReadFile.hpp"
#include "Platform/Text/Text.hpp"
#include "Platform/Text/WhiteSpace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace sorvenix::platform::apps {
namespace {

constexpr std::size_t maxFileSize = 1u << 20;

// Undoes the string escapes \s \n \t \r \\; any other backslash stays.
std::string unescaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out.push_back(value[i]);
      continue;
    }
    switch (value[i + 1]) {
      case 's':
        out.push_back(' ');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case '\\':
        out.push_back('\\');
        break;
      default:
        // Only the backslash is written here; continue skips the extra ++i, so the next round
        // handles the following character and "\q" stays "\q".
        out.push_back('\\');
        continue;
    }
    ++i;
  }
  return out;
}

std::optional<bool> booleanValue(std::string_view value) {
  if (value == "true" || value == "1") return true;
  if (value == "false" || value == "0") return false;
  return std::nullopt;
}

// Replaces the value in place when the locale is already present, which keeps one pair per locale
// and lets the last value win.
void setLocalized(DesktopEntry::LocalizedValues& values, std::string locale, std::string value) {
  for (auto& [key, old] : values) {
    if (key == locale) {
      old = std::move(value);
      return;
    }
  }
  values.emplace_back(std::move(locale), std::move(value));
}

void apply(DesktopEntry& entry, std::string_view key, std::string_view rawValue) {
  std::string_view locale;
  if (auto open = key.find('['); open != std::string_view::npos) {
    // Rejects a missing ']' and an empty locale: "Name[]" has open 4 and size 6, so 6 > 5 returns,
    // while "Name[d]" gives 6 > 6 and goes on with locale "d".
    if (key.back() != ']' || open + 2 > key.size() - 1) return;
    locale = key.substr(open + 1, key.size() - open - 2);
    key = key.substr(0, open);
  }
  std::string value = unescaped(rawValue);
  // Checked after unescaping, on the text that would be stored; a bad value leaves any earlier
  // value of the key in force.
  if (!text::isValidUTF8(value)) return;
  if (!locale.empty()) {
    if (key == "Name")
      setLocalized(entry.localizedNames, withoutEncoding(locale), std::move(value));
    else if (key == "GenericName")
      setLocalized(entry.localizedGenericNames, withoutEncoding(locale), std::move(value));
    return;
  }
  if (key == "Type")
    entry.type = std::move(value);
  else if (key == "Name")
    entry.name = std::move(value);
  else if (key == "GenericName")
    entry.genericName = std::move(value);
  else if (key == "Exec")
    entry.exec = std::move(value);
  else if (key == "TryExec")
    entry.tryExec = std::move(value);
  else if (key == "StartupWMClass")
    entry.startupWMClass = std::move(value);
  else if (key == "NoDisplay")
    entry.noDisplay = booleanValue(value).value_or(entry.noDisplay);
  else if (key == "Hidden")
    entry.hidden = booleanValue(value).value_or(entry.hidden);
}

std::optional<std::string> lookup(const DesktopEntry::LocalizedValues& values, std::string_view locale) {
  // Candidates form the outer loop, so the best locale match wins wherever it stands in the file:
  // for "de_AT", a "de_AT" value beats a "de" value listed before it.
  for (const auto& candidate : localeFallbacks(locale)) {
    for (const auto& [key, value] : values) {
      if (key == candidate) return value;
    }
  }
  return std::nullopt;
}

std::string_view baseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<std::string> DesktopEntry::localizedName(std::string_view locale) const {
  return lookup(localizedNames, locale);
}

std::optional<std::string> DesktopEntry::localizedGenericName(std::string_view locale) const {
  return lookup(localizedGenericNames, locale);
}

std::string DesktopEntry::program() const {
  const auto words = execWords(exec);
  std::size_t i = 0;
  // For "env LANG=C /usr/bin/foo %u" this skips "env" and "LANG=C", and the result is "foo". Any
  // word holding '=' or starting with '-' is skipped, but only after an env.
  if (i < words.size() && baseName(words[i]) == "env") {
    ++i;
    while (i < words.size() && (words[i].find('=') != std::string::npos || words[i].starts_with("-"))) ++i;
  }
  return i < words.size() ? std::string(baseName(words[i])) : std::string();
}

std::vector<std::string> execWords(std::string_view exec) {
  std::vector<std::string> words;
  std::string word;
  // inWord is kept apart from word so that "" in quotes still yields an empty word. Quotes may
  // also open inside a word: a"b c"d is the single word "ab cd".
  bool inWord = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() &&
                 (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
        word.push_back(exec[++i]);
      } else {
        word.push_back(c);
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it must be cleared before the next word
      // is collected.
      word.clear();
      inWord = false;
    } else {
      inWord = true;
      if (c == '"')
        quoted = true;
      else
        word.push_back(c);
    }
  }
  // Also ends a word whose closing quote is missing; it then runs to the end of the value.
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
  std::optional<DesktopEntry> entry;
  bool inGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trimmingBlanks(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      // A repeated [Desktop Entry] group adds to the same entry instead of starting afresh.
      // Because inGroup becomes true only together with an existing entry, *entry below is valid.
      if (inGroup && !entry) entry.emplace();
      continue;
    }
    const auto equals = line.find('=');
    if (!inGroup || equals == std::string_view::npos) continue;
    const std::string_view key = text::trimmingBlanks(line.substr(0, equals));
    if (!key.empty()) apply(*entry, key, text::trimmingBlanks(line.substr(equals + 1)));
  }
  return entry;
}

std::optional<DesktopEntry> readDesktopEntry(const std::string& path) {
  auto text = files::readRegularFile(path, maxFileSize);
  if (!text) return std::nullopt;
  return parseDesktopEntry(*text);
}

}  // namespace sorvenix::platform::apps
