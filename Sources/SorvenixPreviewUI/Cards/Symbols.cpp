/*
 * Looks up a symbol name in a fixed table and turns it into a one-line text view of a single
 * icon-font glyph. symbol() asks symbolGlyph(), which searches the table through find() and
 * retries without a trailing ".fill" when the full name has no entry. An unknown name travels back
 * as null, then nullopt, then a null view, so callers must expect a view that is not there. The
 * table is constant and there is no other state, so the order of calls does not matter.
 */
#include "SorvenixPreviewUI/Cards/Symbols.hpp"

#include "Platform/Text/UTF8Decoding.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace sorvenix::preview {

namespace {

struct Entry {
  std::string_view name;
  char32_t codePoint;
  bool sunny;  // drawn yellow in multicolour
};

// Sorted by name for the binary search below.
constexpr std::array kTable = std::to_array<Entry>({
    {"bell", 0xF09A, false},
    {"briefcase", 0xF0D6, false},
    {"calendar", 0xF0ED, false},
    {"checkmark.circle", 0xF5E1, false},
    {"checkmark.circle.fill", 0xF5E0, false},
    {"circle", 0xF130, false},
    {"circle.fill", 0xF12F, false},
    {"clock", 0xF150, false},
    {"cloud", 0xF590, false},
    {"cloud.bolt", 0xF593, false},
    {"cloud.bolt.rain", 0xF593, false},
    {"cloud.drizzle", 0xF597, false},
    {"cloud.fog", 0xF591, false},
    {"cloud.hail", 0xF592, false},
    {"cloud.heavyrain", 0xF596, false},
    {"cloud.moon", 0xF594, false},
    {"cloud.moon.bolt", 0xF593, false},
    {"cloud.moon.rain", 0xF597, false},
    {"cloud.rain", 0xF597, false},
    {"cloud.sleet", 0xF598, false},
    {"cloud.snow", 0xF598, false},
    {"cloud.sun", 0xF595, false},
    {"cloud.sun.bolt", 0xF593, false},
    {"cloud.sun.rain", 0xF597, false},
    {"doc", 0xF214, false},
    {"doc.text", 0xF219, false},
    {"drop", 0xF58C, false},
    {"envelope", 0xF1EE, false},
    {"exclamationmark.circle", 0xF5D6, false},
    {"exclamationmark.circle.fill", 0xF028, false},
    {"eye", 0xF208, false},
    {"flag", 0xF23B, false},
    {"folder", 0xF24B, false},
    {"gauge", 0xF29A, false},
    {"gauge.medium", 0xF29A, false},
    {"globe", 0xF59F, false},
    {"house", 0xF2DC, false},
    {"humidity", 0xF58E, false},
    {"info.circle", 0xF2FC, false},
    {"link", 0xF337, false},
    {"list.bullet", 0xF279, false},
    {"location", 0xF390, false},
    {"lock", 0xF33E, false},
    {"mappin", 0xF34E, false},
    {"mappin.and.ellipse", 0xF34E, false},
    {"moon", 0xF594, false},
    {"moon.stars", 0xF594, false},
    {"note.text", 0xF39E, false},
    {"person", 0xF004, false},
    {"person.2", 0xF00E, false},
    {"phone", 0xF3F2, false},
    {"repeat", 0xF456, false},
    {"smoke", 0xF591, false},
    {"snowflake", 0xF598, false},
    {"star", 0xF4CE, false},
    {"sun.haze", 0xF591, false},
    {"sun.max", 0xF599, true},
    {"sun.min", 0xF599, true},
    {"sunrise", 0xF59C, true},
    {"sunset", 0xF59B, true},
    {"tag", 0xF4F9, false},
    {"thermometer", 0xF50F, false},
    {"thermometer.medium", 0xF50F, false},
    {"timer", 0xF51B, false},
    {"tornado", 0xF59D, false},
    {"umbrella", 0xF54A, false},
    {"video", 0xF567, false},
    {"wind", 0xF59D, false},
});

// The binary search in find() needs ascending names, so a misplaced entry stops the build here.
// The order is by bytes and a prefix comes first: "circle" stands before "circle.fill".
static_assert(std::is_sorted(kTable.begin(), kTable.end(),
                             [](const Entry& a, const Entry& b) { return a.name < b.name; }));

// Gives a pointer into the constant table, which stays valid for the whole run, or null when the
// exact name is absent.
const Entry* find(std::string_view name) {
  const auto it = std::lower_bound(kTable.begin(), kTable.end(), name,
                                   [](const Entry& e, std::string_view n) { return e.name < n; });
  // lower_bound answers the first name not less than the one sought, which may be a different name
  // or the end, so both are checked.
  return it != kTable.end() && it->name == name ? &*it : nullptr;
}

}  // namespace

std::optional<SymbolGlyph> symbolGlyph(std::string_view name) {
  const Entry* e = find(name);
  constexpr std::string_view fill = ".fill";
  // "bell.fill" has no entry and takes the glyph of "bell", while "circle.fill" is found at once
  // and never gets here. The suffix comes off only once, and the strict size comparison keeps a
  // bare ".fill" from becoming an empty name.
  if (!e && name.size() > fill.size() && name.substr(name.size() - fill.size()) == fill) {
    e = find(name.substr(0, name.size() - fill.size()));
  }
  if (!e) return std::nullopt;
  SymbolGlyph glyph{e->codePoint, std::nullopt};
  // The platform's yellow.
  if (e->sunny) glyph.multicolour = Colour{1.0, 0.8, 0.0, 1};
  return glyph;
}

View symbol(std::string_view name, Font font, std::optional<Style> colour, bool multicolour) {
  const auto glyph = symbolGlyph(name);
  if (!glyph) return nullptr;
  std::string utf8;
  // The text layout takes UTF-8, so the code point is encoded before it becomes a string.
  platform::text::detail::appendUTF8(utf8, glyph->codePoint);
  TextStyle style;
  style.font = {font.size, Weight::regular, Design::symbols, false};
  style.colour = colour;
  // The symbol's own colour replaces the caller's; a symbol without one keeps `colour` even when
  // multicolour is asked for.
  if (multicolour && glyph->multicolour) style.colour = Style::of(*glyph->multicolour);
  style.lineLimit = 1;
  return text(std::move(utf8), style);
}

}  // namespace sorvenix::preview
