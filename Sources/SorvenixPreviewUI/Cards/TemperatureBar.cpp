/*
 * Draws one day's temperature range as a capsule on a track that stands for the scale shared by
 * the forecast's rows. The node keeps only the temperatures; its positions are worked out by
 * temperatureBarGeometry() at each draw, because the width is not known before. Keeping the
 * geometry apart from the drawing lets it be computed without a canvas.
 */
#include "SorvenixPreviewUI/Cards/WeatherView.hpp"

#include "SorvenixPreviewUI/Layout/Shapes.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview {

namespace {

constexpr double kHeight = 5;
constexpr double kDot = 5;
constexpr double kRing = 7.5;

// Blue, aqua, yellow, orange over the whole scale: a cold day shows blue.
const LinearGradient kRangeColours{
    {{0.36, 0.74, 1.0, 1}, {0.45, 0.9, 0.8, 1}, {1.0, 0.84, 0.36, 1}, {1.0, 0.58, 0.28, 1}}, 0, 0.5, 1, 0.5};

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

class TemperatureBar final : public Node {
 public:
  TemperatureBar(double low, double high, double from, double to, std::optional<double> now)
      : low_(low), high_(high), from_(from), to_(to), now_(now) {}

  // The bar takes the offered width; with none, or an infinite one, it falls back to 10 points so
  // that layout always gets a finite size.
  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    const double w = p.width.value_or(10);
    return {std::isfinite(w) ? w : 10, kHeight};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const BarGeometry g = temperatureBarGeometry(low_, high_, from_, to_, now_, frame.width);
    cairo_t* cr = canvas.cr();
    const Rect bar{frame.x, frame.y + (frame.height - kHeight) / 2, frame.width, kHeight};
    cairo_save(cr);
    cairo_new_path(cr);
    Shape::capsule().path(cr, bar);
    setSource(cr, Colour::black(0.22));
    cairo_fill(cr);

    Shape::capsule().path(cr, {bar.x + g.start, bar.y, g.width, kHeight});
    // The gradient spans the whole track, not the range, so a colour stands for the same
    // temperature in rows that share a scale.
    Paint::of(kRangeColours).apply(cr, bar, env);
    cairo_fill(cr);

    if (g.marker) {
      const double cx = bar.x + *g.marker + kDot / 2, cy = bar.y + kHeight / 2;
      cairo_new_sub_path(cr);
      cairo_arc(cr, cx, cy, kDot / 2, 0, 2 * M_PI);
      setSource(cr, Colour::white());
      cairo_fill(cr);
      // The ring is stroked on its own edge: half inside, half outside.
      cairo_new_sub_path(cr);
      // With a radius of 3.75 and a 1.5-point line the ring covers radii 3 to 4.5, leaving half a
      // point around the dot of radius 2.5 and reaching 2 points above and below the bar.
      cairo_arc(cr, cx, cy, kRing / 2, 0, 2 * M_PI);
      setSource(cr, Colour::black(0.35));
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }

 private:
  double low_, high_, from_, to_;
  std::optional<double> now_;
};

}  // namespace

// For a day of 10 to 20 on a scale of 5 to 25, now 15 and a width of 100, the span is 20, the
// range starts at 25 and is 50 wide, and the marker is 47.5, which puts the dot's centre at 50.
BarGeometry temperatureBarGeometry(double low, double high, double from, double to, std::optional<double> now,
                                   double width) {
  // Outside numbers (infinite or not numbers) must still give a bar.
  const double span = finiteOr(std::max(1.0, to - from), 1);
  const double lowFraction = finiteOr((low - from) / span, 0);
  const double highFraction = finiteOr((high - from) / span, lowFraction);
  BarGeometry g;
  g.start = width * lowFraction;
  g.width = std::max(5.0, (highFraction - lowFraction) * width);
  if (now) {
    const double nowFraction =
        std::min(highFraction, std::max(lowFraction, finiteOr((*now - from) / span, lowFraction)));
    // Keeps the whole dot inside the range; in a range of the minimum width it sits exactly at the
    // start.
    g.marker = std::min(g.start + g.width - kDot, std::max(g.start, width * nowFraction - kDot / 2));
  }
  return g;
}

View temperatureBar(double low, double high, double from, double to, std::optional<double> now) {
  return std::make_shared<TemperatureBar>(low, high, from, to, now);
}

}  // namespace sorvenix::preview
