// The pieces of the weather card that are numbers: the forecast's scale and
// name column, the rounded temperatures and rain chances, and the geometry
// of a day's range bar (`TemperatureBar`).
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sorvenix::preview {

using WeatherDay = PreviewLook::Weather::Day;

// The ends of the scale all rows share: the lowest low and the highest high
// (0 and 1 without days).
struct ForecastScale {
  double from = 0, to = 1;
};
ForecastScale forecastScale(const std::vector<WeatherDay>& days);

// The widest day name in the system font at 15 points, medium, rounded up,
// plus 4, clamped to 64...150; 84 without days. Names are measured by
// their first 256 bytes, and those past the first 2,000 different ones do
// not count.
double nameColumnWidth(LayoutContext& context, const std::vector<WeatherDay>& days);

// Whether forecast row `i` is highlighted: the row of the day the answer is
// about, from the second row on (day 0 highlights nothing).
bool highlightsRow(const PreviewLook::Weather& weather, std::size_t i);

// The current temperature marked on row `i`: only on the first row, and
// only when the answer is about that day.
std::optional<double> rowMarker(const PreviewLook::Weather& weather, std::size_t i);

// A temperature rounded to the nearest whole number, halves away from zero,
// and the degree sign ("-1°" for -0.5). A value that no whole number holds
// shows a dash.
std::string degreesText(double value);

// The chance of rain ("20%") from 20 % on; nothing below or without one.
std::optional<std::string> rainText(std::optional<std::int64_t> rain);

// Where a day's range and the marker of the current temperature lie on a
// bar `width` points wide.
struct BarGeometry {
  double start = 0;              // of the range, from the bar's leading edge
  double width = 5;              // of the range; at least 5
  std::optional<double> marker;  // leading edge of the 5-point dot
};
BarGeometry temperatureBarGeometry(double low, double high, double from, double to, std::optional<double> now,
                                   double width);

// The bar: 5 high, as wide as offered; a dark track, the day's range in
// the scale's blue-to-orange gradient, and a white dot at `now`.
View temperatureBar(double low, double high, double from, double to, std::optional<double> now);

}  // namespace sorvenix::preview
