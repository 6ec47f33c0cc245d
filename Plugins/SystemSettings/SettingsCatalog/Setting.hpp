// One findable place in System Settings: a pane, one of its sections, a
// setting it declares, or a label of its interface, with its texts per
// language. A plain value; copies share nothing.
//
// Its JSON form (the records of the plug-in's cache) is one object with
// "id", "level" (an integer 0 to 3), "url", "titles", "keywords" and "pane"
// (objects from language code to text), written in that order through the
// kit's record codec; all six are required, further keys are ignored.
#pragma once

#include "plugin-kit/Codec.hpp"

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

  std::string id;  // identity in the catalog and of the published item
  Level level = Level::pane;
  std::string url;  // the deep link that opens it
  Texts titles;
  Texts keywords;
  Texts pane;  // names of the pane it belongs to

  // The title in `language`, else in "en", else the smallest title in text
  // order, else "".
  std::string title(std::string_view language) const;

  // The pane's name in `language`, else in "en", else nullopt.
  std::optional<std::string> paneName(std::string_view language) const;

  bool operator==(const Setting&) const = default;
  static constexpr auto jsonFields() {
    return std::tuple{kit::field("id", &Setting::id),
                      kit::field("level", &Setting::level),
                      kit::field("url", &Setting::url),
                      kit::field("titles", &Setting::titles),
                      kit::field("keywords", &Setting::keywords),
                      kit::field("pane", &Setting::pane)};
  }
};

// The level of a raw value; nullopt outside 0 to 3.
std::optional<Setting::Level> levelFromRaw(std::int64_t raw);

inline int rawValue(Setting::Level level) { return static_cast<int>(level); }

}  // namespace sorvenix::settings

// A level travels as its raw value; any other number, and every non-number,
// fails the decoding.
template <>
struct sorvenix::kit::Codec<sorvenix::settings::Setting::Level> {
  using Level = sorvenix::settings::Setting::Level;
  static constexpr std::string_view expected = "an integer from 0 to 3";
  static bool encode(Level level, std::string& out) {
    platform::json::writeInteger(sorvenix::settings::rawValue(level), out);
    return true;
  }
  static void decode(const boost::json::value& json, Level& level, const DecodePath* at) {
    const std::optional<std::int64_t> raw = exactInteger(json, 0, 3);
    if (!raw) failDecoding(at, expected, &json);
    level = static_cast<Level>(*raw);
  }
};
