/*
 * Hashes the inherited settings, and turns a style into the colour it paints with.
 */
#include "SorvenixPreviewUI/Layout/Environment.hpp"

#include <functional>

namespace sorvenix::preview {

// Equal environments must hash alike, so a field mixed in here has to take part in operator== too.
std::size_t Environment::hash() const {
  std::size_t h = static_cast<std::size_t>(colorScheme);
  auto mix = [&h](std::size_t v) { h = h * 1000003u ^ v; };
  mix(reduceTransparency);
  mix(increasedContrast);
  mix(measuring);
  mix(static_cast<std::size_t>(multilineTextAlignment));
  // Shifted by one so that no stack and the first axis differ.
  mix(stackAxis ? 1 + static_cast<std::size_t>(*stackAxis) : 0);
  mix(std::hash<double>()(visible.width));
  mix(std::hash<double>()(visible.height));
  if (foreground) {
    mix(std::hash<double>()(foreground->red));
    mix(std::hash<double>()(foreground->green));
    mix(std::hash<double>()(foreground->blue));
    mix(std::hash<double>()(foreground->alpha));
  }
  return h;
}

Colour Environment::resolve(const Style& style) const {
  if (style.kind == Style::Kind::colour) return style.colour;
  // The label colours: black or white at 85 %, 50 % and 26 % for the
  // scheme's default; a colour set by an ancestor keeps the same ratios.
  const Colour base = foreground.value_or(colorScheme == ColorScheme::dark ? Colour::white(0.85) : Colour::black(0.85));
  switch (style.kind) {
    case Style::Kind::primary:
      return base;
    case Style::Kind::secondary:
      // Scales the base's alpha: 0.85 becomes 0.5, and an ancestor's opaque colour comes to about
      // 0.59.
      return base.opacity(0.5 / 0.85);
    case Style::Kind::tertiary:
      return base.opacity(0.26 / 0.85);
    case Style::Kind::colour:
      break;
  }
  return base;
}

}  // namespace sorvenix::preview
