// The description of one animated background behind a preview card: which
// shader draws it and the handful of numbers the shader reads. A plain value,
// freely copied between threads.
//
// Meaning of the components by kind (the shaders read nothing else):
//   sky:   a = (cloud cover, rain, snow, fog), b = (day 1 / night 0,
//          thunder, unused, seed); tint is not read.
//   silk:  b.w is a phase added to the slowed clock; tint is the item colour.
//   paper: a.x is replaced at draw time by the pixels per point; tint gives a
//          faint warmth at the top in light mode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvenix::preview {

struct Rgb {
  double red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct BackdropScene {
  enum class Kind { sky, silk, paper };

  Kind kind = Kind::sky;
  std::array<float, 4> a{};
  std::array<float, 4> b{};
  std::array<float, 3> tint{};

  bool operator==(const BackdropScene&) const = default;

  // The sky for a WMO weather interpretation code. Codes the table does not
  // name (negative ones, above 99) give a light, dry cover of 0.3.
  static BackdropScene sky(std::int64_t code, bool isDay);

  // The flat colour (sRGB) shown until the first frame, or for good when
  // the shaders cannot run. `dark` does not matter for the sky.
  Rgb placeholder(bool dark) const;
};

// "sky", "silk", "paper"; and back (nullopt for any other text).
std::string_view rawValue(BackdropScene::Kind kind);
std::optional<BackdropScene::Kind> kindFromRawValue(std::string_view raw);

}  // namespace sorvenix::preview
