// What a view inherits from its ancestors: appearance, accessibility
// settings, the foreground style, the flags of the measuring pass and how
// much of it can be seen. A plain value; modifiers change a copy for their
// subtree.
#pragma once

#include "SorvenixPreviewUI/Layout/Geometry.hpp"

#include <cstddef>
#include <limits>
#include <optional>

namespace sorvenix::preview {

// sRGB with straight (not premultiplied) alpha.
struct Colour {
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool operator==(const Colour&) const = default;
  Colour opacity(double factor) const { return {red, green, blue, alpha * factor}; }
  static Colour white(double alpha = 1) { return {1, 1, 1, alpha}; }
  static Colour black(double alpha = 1) { return {0, 0, 0, alpha}; }
  static Colour grey(double level) { return {level, level, level, 1}; }
  static Colour clear() { return {0, 0, 0, 0}; }
};

enum class ColorScheme { light, dark };

// A paint: a fixed colour, or a level of the inherited foreground colour.
struct Style {
  enum class Kind { colour, primary, secondary, tertiary };
  Kind kind = Kind::primary;
  Colour colour;

  static Style of(Colour c) { return {Kind::colour, c}; }
  static Style primary() { return {Kind::primary, {}}; }
  static Style secondary() { return {Kind::secondary, {}}; }
  static Style tertiary() { return {Kind::tertiary, {}}; }
  bool operator==(const Style&) const = default;
};

struct Environment {
  ColorScheme colorScheme = ColorScheme::light;
  bool reduceTransparency = false;
  bool increasedContrast = false;
  // True only while the preferred height of a preview is measured.
  bool measuring = false;
  // The foreground colour set by an ancestor; the label colour of the
  // scheme when none did.
  std::optional<Colour> foreground;
  HAlign multilineTextAlignment = HAlign::leading;
  // The axis of the nearest enclosing stack (spacers and dividers follow it).
  std::optional<Axis> stackAxis;
  // How far to the right of and below the view's top-leading corner
  // anything can still be seen, in points: what lies beyond is outside the
  // window, or below the part of a scroll view that shows. Stacks and flows
  // lay out no child that starts beyond it (their size then reaches past
  // it, as the whole content would). Infinite where all can show.
  Size visible{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};

  bool operator==(const Environment&) const = default;
  std::size_t hash() const;

  // The colour a style paints with here.
  Colour resolve(const Style& style) const;
};

}  // namespace sorvenix::preview
