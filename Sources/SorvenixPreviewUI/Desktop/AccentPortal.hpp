// The desktop's accent colour, as the XDG desktop portal tells it: the
// setting "accent-color" of the namespace "org.freedesktop.appearance",
// read over the session bus from org.freedesktop.portal.Desktop.
//
// Any thread; each call asks anew (a new bus connection, at most half a
// second of waiting), so a card built after the user changes the colour
// follows it.
#pragma once

#include <array>
#include <optional>

namespace sorvenix::preview {

// Red, green and blue in sRGB from 0 to 1; nullopt when there is no session
// bus or portal, the portal does not know the setting, or it says the
// colour is unset (a component outside 0...1).
std::optional<std::array<double, 3>> portalAccentColour();

}  // namespace sorvenix::preview
