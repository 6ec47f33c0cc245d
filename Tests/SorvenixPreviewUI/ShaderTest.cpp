// The GL shaders against the CPU reference of the same formulas, at sample
// pixels of several scenes per kind. A flipped axis, a derivative of the
// wrong sign or a wrong constant moves whole regions by far more than the
// few 8-bit steps that differences in float rounding can cause.
#include "GLSupport.hpp"
#include "ShaderReference.hpp"

#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace sorvenix::preview {
namespace {

using Kind = BackdropScene::Kind;

// One picture to compare: a scene and the clock, theme, pointer and window scale it is drawn
// under. PrintTo lets GoogleTest report the name; without it a failure would show the raw bytes of
// the struct.
struct ShaderCase {
  const char* name;
  BackdropScene scene;
  double time;
  bool dark;
  std::array<float, 2> pointer;
  double backingScale;
  friend void PrintTo(const ShaderCase& c, std::ostream* out) { *out << c.name; }
};

BackdropScene silk(std::array<float, 3> tint, float phase) {
  BackdropScene s;
  s.kind = Kind::silk;
  s.b = {0, 0, 0, phase};
  s.tint = tint;
  return s;
}

BackdropScene paper(std::array<float, 3> tint) {
  BackdropScene s;
  s.kind = Kind::paper;
  s.tint = tint;
  return s;
}

// All four components of a are replaced; everything else stays as sky() sets it for code 95.
BackdropScene everyWeather() {
  BackdropScene s = BackdropScene::sky(95, false);
  s.a = {1.0f, 1.0f, 1.0f, 0.85f};
  return s;
}

std::vector<ShaderCase> shaderCases() {
  return {
      {"sky-clear-day", BackdropScene::sky(0, true), 2.0, false, {0, 0}, 1},
      {"sky-clear-night", BackdropScene::sky(0, false), 7.5, true, {0.4f, -0.3f}, 1},
      {"sky-overcast-night", BackdropScene::sky(3, false), 1.0, false, {0, 0}, 1},
      {"sky-thunderstorm", BackdropScene::sky(95, true), 0.6, false, {-0.5f, 0.5f}, 1},
      {"sky-heavy-snow", BackdropScene::sky(75, false), 4.0, false, {0, 0}, 1},
      {"sky-fog", BackdropScene::sky(45, true), 12.0, false, {0, 0}, 1},
      {"sky-every-weather", everyWeather(), 3.3, false, {0.9f, 0.9f}, 1},
      {"silk-light-red", silk({1, 0, 0}, 0.3f), 0.0, false, {0, 0}, 1},
      {"silk-dark-blue", silk({0.04f, 0.52f, 1.0f}, 0.3f), 25.0, true, {0.7f, -0.2f}, 1},
      {"silk-dark-black", silk({0, 0, 0}, 0.3f), 3.0, true, {0, 0}, 1},
      {"paper-light", paper({1.0f, 0.8f, 0.16f}), 0.0, false, {0, 0}, 1},
      {"paper-dark-2x", paper({1.0f, 0.8f, 0.16f}), 9.0, true, {0, 0}, 2},
  };
}

class ShaderTest : public ::testing::TestWithParam<ShaderCase> {};

TEST_P(ShaderTest, GLAgreesWithTheReferenceAtSamplePixels) {
  ASSERT_NE(testing::sharedGL(), nullptr);
  const ShaderCase& c = GetParam();
  // The view is built and laid out while the clock reads 0, and it reads now by reference, so the
  // assignment just before draw() decides the time drawn. now is declared first so that it
  // outlives the view's callback.
  double now = 0;
  BackdropView view(c.scene, true, [&now] { return now; });
  view.moveToWindow({true, true, c.backingScale});
  view.layout(200, 240);
  view.placePointer(c.pointer);
  now = c.time;
  ASSERT_TRUE(view.draw(c.dark));
  Picture picture{view.drawable().width, view.drawable().height, view.readPixels()};
  testing::keepPicture(picture, std::string("backdrop-") + c.name);
  // The reference is given the uniforms of this very draw, so both sides compute from the same
  // inputs.
  const Uniforms& u = view.lastUniforms();

  int worst = 0;
  std::ostringstream where;
  // A drawable of 200 by 240 gives 35 rows (1 to 239) of 40 columns (2 to 197).
  for (int y = 1; y < picture.height; y += 7) {
    for (int x = 2; x < picture.width; x += 5) {
      const auto expected = reference::pixel(c.scene.kind, u, x, y);
      for (int ch = 0; ch < 3; ++ch) {
        // Clamped before scaling, as an 8-bit store does: 0.5 gives 127.5 and rounds to 128, while
        // 1.2 gives 255.
        const int want = static_cast<int>(std::lround(std::clamp(expected[ch], 0.0f, 1.0f) * 255));
        const int diff = std::abs(picture.at(x, y, ch) - want);
        // Strictly greater, so the message names the first of several samples that are equally far
        // off.
        if (diff > worst) {
          worst = diff;
          where.str("");
          where << "(" << x << ", " << y << ") channel " << ch << ": GL " << int(picture.at(x, y, ch)) << ", reference "
                << want;
        }
      }
      EXPECT_EQ(picture.at(x, y, 3), 255);
    }
  }
  EXPECT_LE(worst, 3) << c.name << " differs most at " << where.str();
}

// GoogleTest accepts only letters, digits and underscores here, so sky-fog runs as sky_fog. The
// names must also stay distinct.
INSTANTIATE_TEST_SUITE_P(Scenes, ShaderTest, ::testing::ValuesIn(shaderCases()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

}  // namespace
}  // namespace sorvenix::preview
