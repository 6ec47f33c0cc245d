// The structured content of a preview page, as the cards read it: a title
// and subtitle, labelled fields, body blocks and the look that picks the
// card. Field names and meanings are those of the plug-in kit's records,
// so that the kit's own type can take this one's place unchanged.
//
// Plain values, copied freely between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::preview {

struct PreviewContent {
  struct Field {
    std::string label;
    std::string value;
    std::optional<std::string> symbol;
    std::optional<std::vector<std::string>> tags;
  };
  struct ListItem {
    std::string text;
    std::optional<bool> checked;
  };
  struct Block {
    enum class Kind { text, heading, list, note };
    Kind kind = Kind::text;
    std::optional<std::string> text;
    std::optional<std::vector<ListItem>> items;
    std::optional<bool> ordered;
  };

  struct Look {
    struct Day {
      std::string name;
      std::int64_t code = 0;
      std::string symbol;
      double low = 0;
      double high = 0;
      std::optional<std::int64_t> rain;
    };
    struct Weather {
      std::string place, temperature, condition;
      std::optional<std::string> range;
      std::int64_t code = 0;
      bool isDay = true;
      std::optional<double> now;
      std::vector<Field> details;
      std::vector<Day> days;
      std::int64_t day = 0;
    };
    struct Event {
      std::optional<double> start, end;
      bool allDay = false;
      std::optional<bool> completed;
    };
    struct Note {
      std::optional<std::string> folder;
      bool locked = false;
    };

    std::optional<Weather> weather;
    std::optional<Event> event;
    std::optional<Note> note;
    std::optional<std::string> symbol;
    std::optional<std::string> tint;
    std::optional<std::string> language;
  };

  std::string title;
  std::optional<std::string> subtitle;
  std::vector<Field> fields;
  std::vector<Block> blocks;
  std::optional<Look> look;
};

}  // namespace sorvenix::preview
