// A content for each card kind with every piece the card can show, as the
// JSON a plug-in's page carries: the goldens draw them and the card
// benchmark renders them.
#pragma once

#include <string_view>

namespace sorvenix::preview::testing {

// The instant the event fixture is seen at: Thursday 15 May 2025, 10:00 in
// Berlin. The event starts two hours later.
inline constexpr double kCardsNow = 1747296000;

// Covers the plain page: fields, a list of each of three forms (check marks, numbers, neither) and
// links set in the subtitle, a field value and running text. The six tags include a long one, to
// put pressure on the row that holds them. The look names a symbol and a tint but no note, event
// or weather. The raw string ends at the first closing parenthesis followed by a double quote, so
// no JSON value here may end in a closing parenthesis.
inline constexpr std::string_view kGenericCard = R"({
  "title": "Quarterly report for the design team",
  "subtitle": "Documents · edited yesterday, see https://example.com/reports",
  "fields": [
    {"label": "Owner", "value": "Ana Lima", "symbol": "person"},
    {"label": "Link", "value": "https://www.example.com/reports/2025/quarterly-summary?view=full", "symbol": "link"},
    {"label": "Tags", "value": "finance, q3", "tags": ["finance", "q3", "reviewed", "design", "long tag number five", "six"]}
  ],
  "blocks": [
    {"kind": "heading", "text": "Summary"},
    {"kind": "text", "text": "The numbers for the third quarter came in above plan; costs stayed flat. The figures are at http://intranet.example.com/q3 and mail ana@example.com."},
    {"kind": "list", "items": [{"text": "Check the totals", "checked": true}, {"text": "Send to Ana", "checked": false}]},
    {"kind": "list", "ordered": true, "items": [{"text": "First draft"}, {"text": "Review"}]},
    {"kind": "list", "items": [{"text": "A point"}, {"text": "Another point"}]},
    {"kind": "note", "text": "Shared with 3 people"}
  ],
  "look": {"symbol": "doc.text", "tint": "#FF3B30"}
})";

// The subtitle starts with the folder's name and the separator, which noteDateLine cuts off, so
// the date line comes out as "12 May 2025". Change the folder and the subtitle together, or the
// whole subtitle is kept. The note is unlocked, and its checklist has one ticked item and two open
// ones.
inline constexpr std::string_view kNoteCard = R"({
  "title": "Shopping list",
  "subtitle": "Home · 12 May 2025",
  "fields": [],
  "blocks": [
    {"kind": "text", "text": "For the weekend; the recipe is at https://cooking.example.com/paella."},
    {"kind": "heading", "text": "Market"},
    {"kind": "list", "items": [{"text": "Bread", "checked": true}, {"text": "Saffron", "checked": false}, {"text": "Olives", "checked": false}]}
  ],
  "look": {"note": {"folder": "Home", "locked": false}, "language": "en"}
})";

// The start is kCardsNow plus 7200 seconds and the end 3600 seconds after that, 12:00 to 13:00 in
// Berlin. The subtitle repeats these times as plain text, so it has to be changed by hand along
// with them. The language is given because displayLocale otherwise takes the machine's default,
// and the picture would differ between machines.
inline constexpr std::string_view kEventCard = R"({
  "title": "Design review",
  "subtitle": "Room 4 · Thursday 12:00–13:00",
  "fields": [
    {"label": "Location", "value": "Room 4, Main building", "symbol": "mappin.and.ellipse"},
    {"label": "Calendar", "value": "Work", "symbol": "calendar"},
    {"label": "With · 3", "value": "Ana Lima, Ben Okafor, Cy Tan", "symbol": "person.2", "tags": ["Ana Lima", "Ben Okafor", "Cy Tan"]}
  ],
  "blocks": [{"kind": "text", "text": "Bring the printed drafts. The agenda is at https://example.com/agenda."}],
  "look": {"event": {"start": 1747303200, "end": 1747306800, "allDay": false}, "tint": "#34C759", "language": "en"}
})";

// The rain values lie around the limit of 20 in rainText: 10 and 19 give no text, 20 and 80 do,
// and one day has no value at all. The lows and highs span 12.5 to 27, the scale shared by the
// range bars. With "day" at 0 the first row gets the marker for 21.3 and no row is highlighted.
inline constexpr std::string_view kWeatherCard = R"({
  "title": "Lisbon",
  "fields": [],
  "blocks": [{"kind": "text", "text": "Weather data by Example Weather"}, {"kind": "list", "items": [{"text": "not shown"}]}],
  "look": {"weather": {
    "place": "Lisbon", "temperature": "21°", "condition": "Partly Cloudy", "range": "H:24° L:15°",
    "code": 2, "isDay": true, "now": 21.3,
    "details": [
      {"label": "Humidity", "value": "64%", "symbol": "humidity"},
      {"label": "Wind", "value": "12 km/h", "symbol": "wind"},
      {"label": "UV index", "value": "5", "symbol": "sun.max"}
    ],
    "days": [
      {"name": "Today", "code": 2, "symbol": "cloud.sun.fill", "low": 15, "high": 24, "rain": 10},
      {"name": "Fri", "code": 61, "symbol": "cloud.rain.fill", "low": 14, "high": 19, "rain": 80},
      {"name": "Sat", "code": 0, "symbol": "sun.max.fill", "low": 16, "high": 27},
      {"name": "Sun", "code": 95, "symbol": "cloud.bolt.rain.fill", "low": 13, "high": 18, "rain": 20},
      {"name": "Mon", "code": 3, "symbol": "cloud.fill", "low": 12.5, "high": 20, "rain": 19}
    ],
    "day": 0}}
})";

}  // namespace sorvenix::preview::testing
