/*
 * Checks the values that describe a backdrop. A weather code and the time of day become the
 * numbers of a sky scene, and any scene gives a plain colour to show before it is drawn. The tests
 * also fix the text names of the kinds and the comparison of whole scenes, which decides whether a
 * view has to change.
 */
#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace sorvenix::preview {
namespace {

struct SkyCase {
  std::int64_t code;
  bool isDay;
  std::array<float, 4> a;
  std::array<float, 4> b;
};

TEST(BackdropScene, SkyFromWeatherCode) {
  // The last number of each row equals 0.3 + 0.37 × (code % 7). For 95 the remainder is 4, giving
  // 1.78; for 100 it is 2, giving 1.04. C++ keeps the sign of the remainder, so -1 gives -0.07, as
  // does the smallest 64-bit integer.
  const SkyCase cases[] = {
      {95, true, {1.0f, 0.8f, 0, 0}, {1, 1, 0, 1.78f}},
      {4, false, {0.3f, 0, 0, 0}, {0, 0, 0, 1.78f}},
      {100, false, {0.3f, 0, 0, 0}, {0, 0, 0, 1.04f}},
      {-1, false, {0.3f, 0, 0, 0}, {0, 0, 0, -0.07f}},
      {0, true, {0.08f, 0, 0, 0}, {1, 0, 0, 0.3f}},
      {48, false, {0.6f, 0, 0, 0.85f}, {0, 0, 0, 2.52f}},
      {57, true, {0.86f, 0.32f, 0, 0}, {1, 0, 0, 0.67f}},
      {67, true, {0.95f, 0.7f, 0, 0}, {1, 0, 0, 1.78f}},
      {77, true, {0.85f, 0, 0.4f, 0}, {1, 0, 0, 0.3f}},
      {86, true, {0.85f, 0, 0.7f, 0}, {1, 0, 0, 1.04f}},
      {99, false, {1.0f, 1.0f, 0, 0}, {0, 1, 0, 0.67f}},
      // A code from a plug-in can be any JSON integer.
      {std::numeric_limits<std::int64_t>::min(), true, {0.3f, 0, 0, 0}, {1, 0, 0, -0.07f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const BackdropScene scene = BackdropScene::sky(c.code, c.isDay);
    EXPECT_EQ(scene.kind, BackdropScene::Kind::sky);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(scene.a[i], c.a[i]) << "a[" << i << "]";
      EXPECT_NEAR(scene.b[i], c.b[i], 1e-6) << "b[" << i << "]";
    }
    EXPECT_EQ(scene.tint, (std::array<float, 3>{0.25f, 0.52f, 1.0f}));
  }
}

TEST(BackdropScene, PlaceholderColours) {
  BackdropScene silk;
  silk.kind = BackdropScene::Kind::silk;
  // One channel each at 1, 0.5 and 0 shows the blend: the light placeholder is 0.8 + 0.2 × tint,
  // giving 1.0, 0.9 and 0.8, and the dark one is 0.03 + 0.2 × tint, giving 0.23, 0.13 and 0.03.
  silk.tint = {1, 0.5f, 0};
  BackdropScene paper;
  paper.kind = BackdropScene::Kind::paper;
  struct Case {
    const char* what;
    BackdropScene scene;
    bool dark;
    Rgb expected;
  } cases[] = {
      {"clear day", BackdropScene::sky(0, true), false, {0.27, 0.51, 0.83}},
      {"overcast day", BackdropScene::sky(3, true), true, {0.37, 0.41, 0.50}},
      {"clear night", BackdropScene::sky(0, false), false, {0.04, 0.06, 0.15}},
      {"overcast night", BackdropScene::sky(3, false), false, {0.10, 0.12, 0.15}},
      {"silk light", silk, false, {1.0, 0.9, 0.8}},
      {"silk dark", silk, true, {0.23, 0.13, 0.03}},
      {"paper light", paper, false, {0.985, 0.973, 0.940}},
      {"paper dark", paper, true, {0.112, 0.108, 0.100}},
  };
  for (const auto& c : cases) {
    const Rgb got = c.scene.placeholder(c.dark);
    EXPECT_NEAR(got.red, c.expected.red, 1e-6) << c.what;
    EXPECT_NEAR(got.green, c.expected.green, 1e-6) << c.what;
    EXPECT_NEAR(got.blue, c.expected.blue, 1e-6) << c.what;
  }
}

TEST(BackdropScene, KindRawValues) {
  EXPECT_EQ(kindFromRawValue("sky"), BackdropScene::Kind::sky);
  EXPECT_EQ(kindFromRawValue("silk"), BackdropScene::Kind::silk);
  EXPECT_EQ(kindFromRawValue("paper"), BackdropScene::Kind::paper);
  // The match is exact: another case, or an empty string, gives no kind instead of a default one.
  EXPECT_EQ(kindFromRawValue("Sky"), std::nullopt);
  EXPECT_EQ(kindFromRawValue(""), std::nullopt);
  EXPECT_EQ(rawValue(BackdropScene::Kind::silk), "silk");
}

TEST(BackdropScene, EqualityLooksAtEveryComponent) {
  BackdropScene a = BackdropScene::sky(2, true);
  BackdropScene b = a;
  EXPECT_EQ(a, b);
  b.b[2] = 0.5f;  // unread by every shader, still part of the value
  EXPECT_NE(a, b);
  // Undoes the first difference, so that the tint alone must make the scenes unequal.
  b = a;
  b.tint[2] = 0.9f;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace sorvenix::preview
