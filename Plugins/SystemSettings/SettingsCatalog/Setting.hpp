// One findable place in System Settings: a pane, one of its sections, a
// setting it declares, or a label of its interface, with its texts per
// language. A plain value; copies share nothing.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sorvenix::settings {

// Language code to text.
using Texts = std::map<std::string, std::string>;

struct Setting {
  enum class Level : int { pane = 0, section = 1, setting = 2, label = 3 };

  std::string id;       // identity in the catalog and of the published item
  Level level = Level::pane;
  std::string url;      // the deep link that opens it
  Texts titles;
  Texts keywords;
  Texts pane;           // names of the pane it belongs to

  // The title in `language`, else in "en", else the smallest title in text
  // order, else "".
  std::string title(std::string_view language) const;

  // The pane's name in `language`, else in "en", else nullopt.
  std::optional<std::string> paneName(std::string_view language) const;

  bool operator==(const Setting&) const = default;
};

// The level of a raw value; nullopt outside 0 to 3.
std::optional<Setting::Level> levelFromRaw(std::int64_t raw);

inline int rawValue(Setting::Level level) { return static_cast<int>(level); }

}  // namespace sorvenix::settings
