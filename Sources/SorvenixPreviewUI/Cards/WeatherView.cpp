/*
 * Builds the weather card: a hero block, a row of detail tiles, the forecast rows and captions,
 * stacked on a sky backdrop. weatherView() copies the weather into a shared pointer, and the
 * generators for tiles and rows hold on to it because the layout calls them later. forecast()
 * works out the temperature scale and name column once for all rows, so bars and columns line up.
 * The numeric helpers at the end decide what a row shows and depend only on their arguments.
 */
#include "SorvenixPreviewUI/Cards/WeatherView.hpp"

#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Cards/CardViews.hpp"
#include "SorvenixPreviewUI/Cards/Symbols.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include "Platform/Text/Text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace sorvenix::preview {

namespace {

using Weather = PreviewLook::Weather;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr Colour kRainBlue{0.45, 0.83, 1.0, 1};
constexpr double kRowSpacing = 18;
constexpr double kWidestNameColumn = 150;

// The root locale makes the result independent of the user's language; under Turkish rules "i"
// would become a dotted capital.
std::string upperCased(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

View hero(const Weather& weather) {
  TextStyle temperature = styled(104, Weight::thin);
  temperature.tracking = -2;
  View range;
  if (weather.range) {
    range = padding(text(*weather.range, styled(16, Weight::medium, Style::of(Colour::white(0.72)))),
                    EdgeInsets{3, 0, 0, 0});
  }
  View lines = vstack(HAlign::center, 0,
                      {text(weather.place, styled(25, Weight::medium)),
                       padding(text(weather.temperature, temperature), EdgeInsets{-8, 20, -8, 0}),
                       text(weather.condition, styled(19, Weight::medium, Style::of(Colour::white(0.92)))), range});
  return frame(padding(shadow(lines, Colour::black(0.28), 10, 0, 2), EdgeInsets{0, 0, 8, 0}),
               FlexibleFrame{.maxWidth = kInfinity});
}

// Label and value each stay on one line and may shrink, to 0.7 and 0.6 of their size, so a long
// text does not make its tile taller.
View detailTile(const PreviewContent::Field& field) {
  TextStyle label = styled(10.5, Weight::semibold, Style::of(Colour::white(0.62)));
  label.lineLimit = 1;
  label.minimumScaleFactor = 0.7;
  View icon = field.symbol ? symbol(*field.symbol, {10.5, Weight::semibold}, Style::of(Colour::white(0.62))) : nullptr;
  TextStyle value = styled(22, Weight::regular);
  value.lineLimit = 1;
  value.minimumScaleFactor = 0.6;
  View lines =
      vstack(HAlign::leading, 5,
             {hstack(VAlign::center, 4, {icon, text(upperCased(field.label), label)}), text(field.value, value)});
  return card(padding(padding(frame(lines, FlexibleFrame{.maxWidth = kInfinity, .alignment = Alignment::leading()}),
                              EdgeInsets::horizontal(14)),
                      EdgeInsets::vertical(11)),
              18);
}

// The lambda captures the shared pointer by value, which keeps the details alive for as long as
// tiles may still be made.
View details(const std::shared_ptr<const Weather>& weather) {
  return hstack(VAlign::center, 10, Children(weather->details.size(), [weather](std::size_t i) {
                  return detailTile(weather->details[i]);
                }));
}

// The fixed width of 38 with trailing alignment lines the degree signs up from row to row.
View temperatureColumn(double value, double opacity) {
  return frame(text(degreesText(value), styled(15, Weight::medium, Style::of(Colour::white(opacity)))), 38.0,
               std::nullopt, Alignment::trailing());
}

// `scale` and `nameWidth` must be the same for all rows of a card; a value of the row's own would
// shift its bar against the others.
View dayRow(const Weather& weather, std::size_t i, const ForecastScale& scale, double nameWidth) {
  const WeatherDay& day = weather.days[i];
  TextStyle name = styled(15, Weight::medium);
  name.lineLimit = 1;
  name.minimumScaleFactor = 0.8;
  View rain;
  if (const auto chance = rainText(day.rain)) rain = text(*chance, styled(10, Weight::semibold, Style::of(kRainBlue)));
  // The symbol gets a fixed height of 21 and the column a fixed width of 38, so different glyphs
  // do not move the columns beside them.
  View sky =
      frame(vstack(HAlign::center, 0, {frame(symbol(day.symbol, {17}, std::nullopt, true), std::nullopt, 21.0), rain}),
            38.0, std::nullopt);
  const std::optional<double> now = rowMarker(weather, i);
  View row = hstack(
      VAlign::center, 10,
      {frame(text(day.name, name), nameWidth, std::nullopt, Alignment::leading()), sky, temperatureColumn(day.low, 0.6),
       temperatureBar(day.low, day.high, scale.from, scale.to, now), temperatureColumn(day.high, 1)});
  row = padding(frame(row, std::nullopt, 44.0), EdgeInsets::horizontal(16));
  if (highlightsRow(weather, i)) {
    row = background(row, padding(fill(Shape::rounded(12), Paint::of(Colour::white(0.13))), EdgeInsets{3, 6, 3, 6}));
  }
  // The divider belongs to the row below it, so the first row has none and seven rows show six
  // lines.
  if (i == 0) return row;
  View line =
      padding(overlay(divider(), fill(Shape::rectangle(), Paint::of(Colour::white(0.1)))), EdgeInsets::horizontal(16));
  return vstack(HAlign::center, 0, {line, row});
}

View forecast(const std::shared_ptr<const Weather>& weather) {
  const ForecastScale scale = forecastScale(weather->days);
  LayoutContext measuring;
  const double nameWidth = nameColumnWidth(measuring, weather->days);
  Children rows(weather->days.size(),
                [weather, scale, nameWidth](std::size_t i) { return dayRow(*weather, i, scale, nameWidth); });
  return card(padding(vstack(HAlign::center, 0, std::move(rows)), EdgeInsets::vertical(6)), 22);
}

// The card's rows: the hero, the detail tiles and the forecast where there
// are any, then an 11-point caption for each block that has a text, the
// captions made as the layout reaches them.
Children rows(const Views& parts, const std::vector<PreviewContent::Block>& blocks) {
  // The vectors are shared with the generator below, which runs after this function has returned.
  // Leaving out null parts here keeps the index free of gaps.
  auto fixed = std::make_shared<Views>();
  for (const View& part : parts) {
    if (part) fixed->push_back(part);
  }
  auto captions = std::make_shared<std::vector<std::string>>();
  for (const auto& block : blocks) {
    if (block.text) captions->push_back(*block.text);
  }
  return Children(fixed->size() + captions->size(), [fixed, captions](std::size_t i) {
    // Indexes run through the parts first and then the captions: with three parts, index 3 is the
    // first caption.
    if (i < fixed->size()) return (*fixed)[i];
    TextStyle caption = styled(11, Weight::regular, Style::of(Colour::white(0.55)));
    caption.alignment = HAlign::center;
    return text((*captions)[i - fixed->size()], caption);
  });
}

}  // namespace

ForecastScale forecastScale(const std::vector<WeatherDay>& days) {
  if (days.empty()) return {};
  // Starting from inverted infinities lets the first day set both ends: days of 3 to 9 and -1 to 6
  // give -1 to 9. A NaN loses both comparisons and leaves the scale as it was.
  ForecastScale scale{kInfinity, -kInfinity};
  for (const WeatherDay& d : days) {
    scale.from = std::min(scale.from, d.low);
    scale.to = std::max(scale.to, d.high);
  }
  return scale;
}

double nameColumnWidth(LayoutContext& context, const std::vector<WeatherDay>& days) {
  if (days.empty()) return 84;
  // Forecasts name few days many times ("Mon", "Tue"): each name is
  // measured once, by its first bytes (far more than the widest column
  // holds), and measuring stops at the widest column. Shaping costs tens of
  // microseconds a name, and a page from elsewhere may hold hundreds of
  // thousands: names past the first 2,000 different ones do not count.
  constexpr std::size_t kNameBytes = 256, kMostNames = 2000;
  std::unordered_set<std::string_view> seen;
  std::vector<std::string_view> names;
  for (const WeatherDay& d : days) {
    // Names come from JSON, which holds UTF-8 only.
    const std::string_view name =
        std::string_view(d.name).substr(0, platform::text::graphemeBoundaryAtOrBelow(d.name, kNameBytes));
    // The repeat check comes before the count, so repeated names do not use up the limit; the
    // views point into `days`, which outlives them.
    if (!seen.insert(name).second) continue;
    if (names.size() == kMostNames) break;
    names.push_back(name);
  }
  // The limit leaves out the 4 points added below, so a name at the limit gives exactly 150.
  const double widest = widestLine(context, names, {15, Weight::medium}, kWidestNameColumn - 4);
  // A widest name of 61.2 gives 62 + 4 = 66; one of 40 gives 44 and is raised to 64.
  return std::clamp(std::ceil(widest) + 4, 64.0, kWidestNameColumn);
}

bool highlightsRow(const Weather& weather, std::size_t i) {
  // The sign is tested before the cast, since a negative day would otherwise wrap to a huge index.
  return weather.day >= 1 && static_cast<std::uint64_t>(weather.day) == i;
}

std::optional<double> rowMarker(const Weather& weather, std::size_t i) {
  return i == 0 && weather.day == 0 ? weather.now : std::nullopt;
}

std::string degreesText(double value) {
  const double rounded = std::round(value);
  // Beyond 2^63 a double no longer converts to a 64-bit integer.
  if (!std::isfinite(rounded) || std::fabs(rounded) >= 9.2e18) return "\u2013\u00B0";
  // Going through an integer also drops the sign of a negative zero: -0.4 rounds to -0 and shows
  // "0°".
  return std::to_string(static_cast<long long>(rounded)) + "\u00B0";
}

std::optional<std::string> rainText(std::optional<std::int64_t> rain) {
  if (!rain || *rain < 20) return std::nullopt;
  return std::to_string(*rain) + "%";
}

View weatherView(const PreviewContent& content, const Weather& weather) {
  // Rows, tiles and captions are made as the layout reaches them, from a
  // copy the card keeps.
  const auto kept = std::make_shared<const Weather>(weather);
  View body = page(BackdropScene::sky(weather.code, weather.isDay), true, true, [&] {
    // A null for an empty block is dropped by rows(), so it takes no place in the stack.
    View tiles = weather.details.empty() ? nullptr : details(kept);
    View days = weather.days.empty() ? nullptr : forecast(kept);
    return padding(vstack(HAlign::center, kRowSpacing, rows({hero(weather), tiles, days}, content.blocks)),
                   EdgeInsets{34, 22, 22, 22});
  });
  // Views without a colour of their own inherit white, and the dark scheme is set whatever the
  // desktop prefers, since the text lies on the sky.
  return colorScheme(foreground(body, Colour::white()), ColorScheme::dark);
}

}  // namespace sorvenix::preview
