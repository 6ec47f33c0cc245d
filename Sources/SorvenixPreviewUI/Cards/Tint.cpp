/*
 * Settles a card's colour: a valid hex text gives its own colour, otherwise the desktop's accent
 * or a fixed default is used.
 */
#include "SorvenixPreviewUI/Cards/Tint.hpp"

#include "SorvenixPreviewUI/Desktop/PortalSettings.hpp"

#include <cstdint>

namespace sorvenix::preview {

std::optional<Rgb3> rgbFromHex(const std::optional<std::string>& hex) {
  if (!hex || hex->size() != 7 || (*hex)[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    const char c = (*hex)[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    v = v * 16 + static_cast<std::uint32_t>(digit);
  }
  return Rgb3{static_cast<float>((v >> 16) & 0xFF) / 255.0f, static_cast<float>((v >> 8) & 0xFF) / 255.0f,
              static_cast<float>(v & 0xFF) / 255.0f};
}

Rgb3 accentColour() {
  if (const auto c = readPortalAppearance().accent) {
    return {static_cast<float>((*c)[0]), static_cast<float>((*c)[1]), static_cast<float>((*c)[2])};
  }
  return kDefaultAccent;
}

Rgb3 itemTint(const std::optional<std::string>& hex) { return rgbFromHex(hex).value_or(accentColour()); }

}  // namespace sorvenix::preview
