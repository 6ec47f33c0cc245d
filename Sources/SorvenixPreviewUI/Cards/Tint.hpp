// The colour of a card: the look's "#RRGGBB" tint, else the accent colour.
#pragma once

#include "SorvenixPreviewUI/Layout/Environment.hpp"

#include <array>
#include <optional>
#include <string>

namespace sorvenix::preview {

using Rgb3 = std::array<float, 3>;

// "#" and exactly six hexadecimal digits (either case) as red, green and
// blue from 0 to 1; nothing for any other text or none.
std::optional<Rgb3> rgbFromHex(const std::optional<std::string>& hex);

inline constexpr Rgb3 kDefaultAccent{0.04f, 0.52f, 1.0f};

// The accent colour of the desktop (asked anew at every call, from the
// desktop portal); kDefaultAccent when it tells none.
Rgb3 accentColour();

// An opaque colour of the three components.
inline Colour colourOf(Rgb3 c) { return {c[0], c[1], c[2], 1}; }

// The tint of an item: its hex colour, else the accent colour.
Rgb3 itemTint(const std::optional<std::string>& hex);

}  // namespace sorvenix::preview
