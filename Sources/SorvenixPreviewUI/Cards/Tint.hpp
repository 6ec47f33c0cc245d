// The colour of a card: the look's "#RRGGBB" tint, else the accent colour.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace sorvenix::preview {

using Rgb3 = std::array<float, 3>;

// "#" and exactly six hexadecimal digits (either case) as red, green and
// blue from 0 to 1; nothing for any other text or none.
std::optional<Rgb3> rgbFromHex(const std::optional<std::string>& hex);

// The accent colour of the desktop; (0.04, 0.52, 1.0) when it tells none.
Rgb3 accentColour();

// The tint of an item: its hex colour, else the accent colour.
Rgb3 itemTint(const std::optional<std::string>& hex);

}  // namespace sorvenix::preview
