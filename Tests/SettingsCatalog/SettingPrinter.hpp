// Readable failure messages for settings.
#pragma once

#include "SystemSettings/SettingsCatalog/Setting.hpp"

#include <ostream>

namespace sorvenix::settings {

// Has to stay above the overload for Setting, which calls it for three of its fields.
inline void PrintTo(const Texts& texts, std::ostream* out) {
  *out << "{";
  const char* separator = "";
  for (const auto& [code, text] : texts) {
    *out << separator << code << ": \"" << text << "\"";
    separator = ", ";
  }
  *out << "}";
}

// GoogleTest finds this through the namespace of Setting. The leading line break puts each setting
// of a failing list on its own line.
inline void PrintTo(const Setting& setting, std::ostream* out) {
  *out << "\n  {" << setting.id << ", level " << rawValue(setting.level) << ", " << setting.url << ", titles ";
  PrintTo(setting.titles, out);
  *out << ", keywords ";
  PrintTo(setting.keywords, out);
  *out << ", pane ";
  PrintTo(setting.pane, out);
  *out << "}";
}

}  // namespace sorvenix::settings
