// Shapes: they take the space they are offered (10 points where none is)
// and fill or stroke it.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <vector>

namespace sorvenix::preview {

struct Shape {
  enum class Kind { rectangle, roundedRectangle, capsule, circle };
  Kind kind = Kind::rectangle;
  double radius = 0;  // corner radius of a rounded rectangle

  static Shape rectangle() { return {Kind::rectangle, 0}; }
  static Shape rounded(double radius) { return {Kind::roundedRectangle, radius}; }
  static Shape capsule() { return {Kind::capsule, 0}; }
  static Shape circle() { return {Kind::circle, 0}; }

  // Adds the shape's outline in `r` to the current path.
  void path(cairo_t* cr, const Rect& r) const;
};

// A linear gradient between two unit points of the shape's box (0,0 top
// leading; 1,1 bottom trailing), its colours evenly spaced.
struct LinearGradient {
  std::vector<Colour> colours;
  double startX = 0.5, startY = 0, endX = 0.5, endY = 1;
};

// What fills a shape: a style (resolved in the environment) or a gradient.
struct Paint {
  std::optional<Style> style;
  std::optional<LinearGradient> gradient;
  static Paint of(Style s) { return {s, std::nullopt}; }
  static Paint of(Colour c) { return {Style::of(c), std::nullopt}; }
  static Paint of(LinearGradient g) { return {std::nullopt, std::move(g)}; }

  // Makes the paint the source of `cr` for a shape drawn in `r`.
  void apply(cairo_t* cr, const Rect& r, const Environment& env) const;
};

View fill(Shape shape, Paint paint);
// The outline stroked wholly inside the shape (inset by half the width).
View strokeBorder(Shape shape, Paint paint, double lineWidth);

}  // namespace sorvenix::preview
