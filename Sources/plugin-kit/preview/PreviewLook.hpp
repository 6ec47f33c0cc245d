// PreviewLook: the optional hint that picks the card a preview reader draws
// (weather, event or to-do, note; the reader tries them in that order) with
// the data that card needs, plus an icon, a tint and the language of the
// texts. It travels only inside the page marker (PreviewContent.hpp); the
// page's HTML does not show it.
//
// JSON (Codec.hpp rules, for all five records): keys are the member names
// ("isDay", "allDay"); an absent optional is left out, missing and null read
// as absent; every other member is required; integers must be whole numbers;
// unknown keys are ignored. A look with nothing set is {}. A look holding a
// non-finite double cannot be encoded.
//
// Threads: plain values; equality compares every member (doubles with ==).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plugin-kit/Codec.hpp"
#include "plugin-kit/preview/PreviewField.hpp"

namespace sorvenix::kit {

struct PreviewLook {
  struct Weather {
    // One forecast row.
    struct Day {
      std::string name = {};    // a weekday name or the like
      std::int64_t code = 0;    // WMO weather interpretation code
      std::string symbol = {};  // SF Symbols image name
      double low = 0;           // in the unit of the card's texts
      double high = 0;
      std::optional<std::int64_t> rain = {};  // chance of precipitation, percent
      friend bool operator==(const Day&, const Day&) = default;
      static constexpr auto jsonFields() {
        return std::tuple{field("name", &Day::name), field("code", &Day::code), field("symbol", &Day::symbol),
                          field("low", &Day::low),   field("high", &Day::high), field("rain", &Day::rain)};
      }
    };

    std::string place = {};
    std::string temperature = {};  // formatted for display
    std::string condition = {};
    std::optional<std::string> range = {};  // the day's range, formatted
    std::int64_t code = 0;                  // WMO code 0-99: selects the sky
    bool isDay = false;
    std::optional<double> now = {};          // current temperature, unit of Day.low/high
    std::vector<PreviewField> details = {};  // wind, humidity, ...
    std::vector<Day> days = {};              // in display order
    std::int64_t day = 0;                    // index into days of the day shown; 0 = today
    friend bool operator==(const Weather&, const Weather&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{field("place", &Weather::place),
                        field("temperature", &Weather::temperature),
                        field("condition", &Weather::condition),
                        field("range", &Weather::range),
                        field("code", &Weather::code),
                        field("isDay", &Weather::isDay),
                        field("now", &Weather::now),
                        field("details", &Weather::details),
                        field("days", &Weather::days),
                        field("day", &Weather::day)};
    }
  };

  // An event, or a to-do (completed present).
  struct Event {
    std::optional<double> start = {};  // seconds since 1970 UTC; a to-do's due time
    std::optional<double> end = {};    // absent for to-dos
    bool allDay = false;
    std::optional<bool> completed = {};
    friend bool operator==(const Event&, const Event&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{field("start", &Event::start), field("end", &Event::end), field("allDay", &Event::allDay),
                        field("completed", &Event::completed)};
    }
  };

  struct Note {
    std::optional<std::string> folder = {};
    bool locked = false;  // the note's text is not shown
    friend bool operator==(const Note&, const Note&) = default;
    static constexpr auto jsonFields() {
      return std::tuple{field("folder", &Note::folder), field("locked", &Note::locked)};
    }
  };

  std::optional<Weather> weather = {};
  std::optional<Event> event = {};
  std::optional<Note> note = {};
  std::optional<std::string> symbol = {};    // the generic card's icon
  std::optional<std::string> tint = {};      // "#" and six hex digits (RGB)
  std::optional<std::string> language = {};  // language code of the texts
  friend bool operator==(const PreviewLook&, const PreviewLook&) = default;
  static constexpr auto jsonFields() {
    return std::tuple{field("weather", &PreviewLook::weather), field("event", &PreviewLook::event),
                      field("note", &PreviewLook::note),       field("symbol", &PreviewLook::symbol),
                      field("tint", &PreviewLook::tint),       field("language", &PreviewLook::language)};
  }
};

}  // namespace sorvenix::kit
