/*
 * Turns a weather code into the numbers the sky shader reads, gives the flat colour that stands in
 * for a frame, and maps kinds to and from text. sky() packs a table row into a and b, and
 * placeholder() reads cover back from a[0] and day from b[0], so both depend on that layout. The
 * shader code also builds its preprocessor symbols from rawValue(), so those strings are more than
 * labels.
 */
#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"

#include <algorithm>

namespace sorvenix::preview {

namespace {

struct Weather {
  float cover, rain, snow, fog, thunder;
};

// Rows list cover, rain, snow, fog and thunder in that order; thunder is a 0 or 1 switch, the rest
// are strengths up to 1.
Weather weatherOf(std::int64_t code) {
  switch (code) {
    case 0:
      return {0.08f, 0, 0, 0, 0};
    case 1:
      return {0.26f, 0, 0, 0, 0};
    case 2:
      return {0.5f, 0, 0, 0, 0};
    case 3:
      return {1.0f, 0, 0, 0, 0};
    case 45:
    case 48:
      return {0.6f, 0, 0, 0.85f, 0};
    case 51:
    case 56:
      return {0.82f, 0.22f, 0, 0, 0};
    case 53:
    case 57:
      return {0.86f, 0.32f, 0, 0, 0};
    case 55:
      return {0.9f, 0.42f, 0, 0, 0};
    case 61:
      return {0.9f, 0.45f, 0, 0, 0};
    case 63:
    case 66:
    case 67:
      return {0.95f, 0.7f, 0, 0, 0};
    case 65:
      return {1.0f, 1.0f, 0, 0, 0};
    case 71:
      return {0.85f, 0, 0.35f, 0, 0};
    case 73:
      return {0.9f, 0, 0.65f, 0, 0};
    case 75:
      return {1.0f, 0, 1.0f, 0, 0};
    case 77:
      return {0.85f, 0, 0.4f, 0, 0};
    case 80:
    case 81:
      return {0.78f, 0.6f, 0, 0, 0};
    case 82:
      return {0.95f, 1.0f, 0, 0, 0};
    case 85:
    case 86:
      return {0.85f, 0, 0.7f, 0, 0};
    case 95:
      return {1.0f, 0.8f, 0, 0, 1};
    case 96:
    case 99:
      return {1.0f, 1.0f, 0, 0, 1};
    default:
      return {0.3f, 0, 0, 0, 0};
  }
}

}  // namespace

BackdropScene BackdropScene::sky(std::int64_t code, bool isDay) {
  const Weather w = weatherOf(code);
  // C++'s % keeps the sign of the dividend, as the seed wants.
  const float seed = static_cast<float>(code % 7) * 0.37f + 0.3f;
  BackdropScene scene;
  scene.kind = Kind::sky;
  scene.a = {w.cover, w.rain, w.snow, w.fog};
  // The seed repeats with the code's remainder: 95 % 7 is 4, giving 4 * 0.37 + 0.3 = 1.78, and 81
  // gives the same.
  scene.b = {isDay ? 1.0f : 0.0f, w.thunder, 0, seed};
  scene.tint = {0.25f, 0.52f, 1.0f};
  return scene;
}

Rgb BackdropScene::placeholder(bool dark) const {
  switch (kind) {
    case Kind::sky: {
      // Cover up to 0.45 keeps the clear colours and 0.95 or more is fully grey: 0.5 gives m =
      // 0.1, while 1.0 gives 1.1, clamped to 1.
      const float m = std::clamp((a[0] - 0.45f) * 2.0f, 0.0f, 1.0f);
      if (b[0] > 0.5f) return {0.27 + 0.1 * m, 0.51 - 0.1 * m, 0.83 - 0.33 * m};
      return {0.04 + 0.06 * m, 0.06 + 0.06 * m, 0.15};
    }
    case Kind::silk: {
      const double add = dark ? 0.03 : 0.8;
      return {tint[0] * 0.2 + add, tint[1] * 0.2 + add, tint[2] * 0.2 + add};
    }
    case Kind::paper:
      return dark ? Rgb{0.112, 0.108, 0.100} : Rgb{0.985, 0.973, 0.940};
  }
  // Reached only if kind holds a value outside the enum.
  return {};
}

std::string_view rawValue(BackdropScene::Kind kind) {
  switch (kind) {
    case BackdropScene::Kind::sky:
      return "sky";
    case BackdropScene::Kind::silk:
      return "silk";
    case BackdropScene::Kind::paper:
      return "paper";
  }
  return "sky";
}

std::optional<BackdropScene::Kind> kindFromRawValue(std::string_view raw) {
  // Searching through rawValue() keeps both directions in agreement; a new kind must be added to
  // this list as well.
  for (auto kind : {BackdropScene::Kind::sky, BackdropScene::Kind::silk, BackdropScene::Kind::paper}) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

}  // namespace sorvenix::preview
