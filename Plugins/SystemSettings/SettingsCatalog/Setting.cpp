/*
 * Chooses which language's text of a setting is shown and turns raw numbers into levels.
 */
#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include "SystemSettings/SettingsCatalog/TextOrder.hpp"

namespace sorvenix::settings {
namespace {

const std::string* find(const Texts& texts, std::string_view language) {
  const auto it = texts.find(std::string(language));
  return it == texts.end() ? nullptr : &it->second;
}

}  // namespace

std::string Setting::title(std::string_view language) const {
  if (const std::string* text = find(titles, language)) return *text;
  if (const std::string* text = find(titles, "en")) return *text;
  // With neither language present, the smallest text is taken, so the choice depends on the texts
  // and not on their language codes: "Ton" under "de" and "Son" under "fr" give "Son".
  const std::string* smallest = nullptr;
  for (const auto& [code, text] : titles) {
    if (!smallest || textLess(text, *smallest)) smallest = &text;
  }
  return smallest ? *smallest : std::string();
}

std::optional<std::string> Setting::paneName(std::string_view language) const {
  if (const std::string* text = find(pane, language)) return *text;
  if (const std::string* text = find(pane, "en")) return *text;
  return std::nullopt;
}

std::optional<Setting::Level> levelFromRaw(std::int64_t raw) {
  // Checked before the cast, which would otherwise turn 4 into a Level that matches no enumerator.
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<Setting::Level>(raw);
}

}  // namespace sorvenix::settings
