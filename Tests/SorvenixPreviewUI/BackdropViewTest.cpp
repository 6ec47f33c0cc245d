/*
 * Follows a backdrop from its pacing rules to drawn pixels. Pure functions decide frame rate,
 * pausing, drawable size and pointer easing, and the view applies them as its window, its settings
 * and its scene change. Views take their pipelines from a shader library shared by the whole
 * process, so the fixture resets it around each test. The view tests need a working GL context,
 * even the one that builds its view without GL.
 */
#include "GLSupport.hpp"

#include "SorvenixPreviewUI/Backdrop/BackdropPacing.hpp"
#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"
#include "SorvenixPreviewUI/Backdrop/ShaderLibrary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sorvenix::preview {
namespace {

using Kind = BackdropScene::Kind;

// All kinds share the numbers of one sky, so scenes from here differ in nothing but the kind.
BackdropScene sceneOf(Kind kind) {
  BackdropScene s = BackdropScene::sky(2, true);
  s.kind = kind;
  return s;
}

TEST(BackdropPacing, DecisionTable) {
  struct Case {
    Kind kind;
    bool hidden, reduceMotion, lowPower;
    Pacing expected;
  } cases[] = {
      {Kind::sky, false, false, false, {30, false, false}}, {Kind::silk, false, false, false, {30, false, false}},
      {Kind::sky, false, false, true, {15, false, false}},  {Kind::silk, true, false, false, {30, false, true}},
      {Kind::sky, true, false, true, {15, false, true}},    {Kind::sky, false, true, false, {30, true, true}},
      {Kind::silk, false, true, true, {15, true, true}},    {Kind::paper, false, false, false, {30, true, true}},
      {Kind::paper, true, false, true, {15, true, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pace(c.kind, c.hidden, c.reduceMotion, c.lowPower), c.expected)
        << rawValue(c.kind) << " hidden " << c.hidden << " reduce motion " << c.reduceMotion << " low power "
        << c.lowPower;
  }
}

TEST(BackdropPacing, DrawableSizes) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Kind kind;
    bool hasWindow;
    double backing, width, height;
    PixelSize expected;
  } cases[] = {
      {Kind::sky, true, 2, 540, 660, {540, 660}},   // animated kinds: one pixel per point
      {Kind::silk, true, 2, 540.5, 0.4, {541, 1}},  // halves away from zero; at least 1
      {Kind::sky, true, 1, 1.4, 100, {1, 100}},
      {Kind::paper, false, 1, 540, 660, {1080, 1320}},  // no window: twice the points
      {Kind::paper, true, 1, 540, 660, {540, 660}},
      {Kind::paper, true, 2, 100.25, 50, {201, 100}},
      {Kind::sky, true, 1, std::nan(""), -3, {1, 1}},
      {Kind::sky, true, 1, inf, 10, {1, 10}},
  };
  for (const auto& c : cases) {
    const double scale = drawableScale(c.kind, c.hasWindow, c.backing);
    EXPECT_EQ(drawableSize(c.width, c.height, scale), c.expected) << rawValue(c.kind) << " " << c.width;
  }
}

TEST(BackdropPacing, PointerTargetAndEasing) {
  // Starts outside the range of -1 to 1, so the checks below can pass only if the call writes both
  // values.
  std::array<float, 2> target{9, 9};
  ASSERT_TRUE(pointerTarget(540, 0, 540, 660, target));
  EXPECT_FLOAT_EQ(target[0], 1);
  EXPECT_FLOAT_EQ(target[1], -1);
  // A view without width has no position to scale, so the call reports failure instead of dividing
  // by zero.
  EXPECT_FALSE(pointerTarget(10, 10, 0, 660, target));

  std::array<float, 2> pointer{1, -1};
  // Each step covers 8% of the remaining distance, so 1 becomes 0.92. After the 120 further steps
  // below, 0.92 to the power of 121 is about 0.00004, under the limit.
  pointer = stepPointer(pointer, {0, 0});
  EXPECT_FLOAT_EQ(pointer[0], 0.92f);
  EXPECT_FLOAT_EQ(pointer[1], -0.92f);
  for (int i = 0; i < 120; ++i) pointer = stepPointer(pointer, {0, 0});
  EXPECT_LT(std::fabs(pointer[0]), 1e-4);
}

class BackdropViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(testing::sharedGL(), nullptr);
    // The library outlives single views and tests. Without the reset, shaders compiled by an
    // earlier test would be reused and the call counts would be wrong.
    ShaderLibrary::resetForTesting();
  }
  void TearDown() override { ShaderLibrary::resetForTesting(); }

  // The counter is captured by reference and must outlive each view that may still call the
  // compiler.
  ShaderLibrary::Compiler counting(int& calls, bool fail = false) {
    return [&calls, fail](std::string& error) -> ShaderLibrary::Library {
      ++calls;
      if (fail) {
        error = "0:1(1): error: syntax error";
        return nullptr;
      }
      return ShaderLibrary::compileInCurrentContext(error);
    };
  }
};

TEST_F(BackdropViewTest, CompilesOncePerProcessAndRetriesAfterAFailure) {
  int calls = 0;
  {
    ::testing::internal::CaptureStderr();
    // The constructor itself asks for the shaders, so the error text is captured around it alone.
    BackdropView failed(sceneOf(Kind::sky), true, BackdropView::monotonicSeconds, counting(calls, true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Sorvenix preview: shaders: 0:1(1): error: syntax error\n");
    failed.moveToWindow({true, true, 1});
    failed.layout(40, 40);
    EXPECT_FALSE(failed.hasPipeline());
    EXPECT_FALSE(failed.draw(false));  // the placeholder stays
  }
  EXPECT_EQ(calls, 1);
  BackdropView first(sceneOf(Kind::silk), true, BackdropView::monotonicSeconds, counting(calls));
  // A failure is not remembered, but a success is: the paper view below gets its pipeline from the
  // library compiled for silk, without a third call.
  EXPECT_EQ(calls, 2);  // the next view asked again
  EXPECT_TRUE(first.hasPipeline());
  BackdropView second(sceneOf(Kind::paper), true, BackdropView::monotonicSeconds, counting(calls));
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(second.hasPipeline());
}

TEST_F(BackdropViewTest, AKindChangeDuringCompilationEndsWithThePipelineOfTheNewKind) {
  enum class Mode { fail, changeKind, normal } mode = Mode::fail;
  // Stays null while the constructor runs, which already calls the compiler. Mode::fail makes that
  // first call return before it touches the pointer.
  BackdropView* view = nullptr;
  int calls = 0;
  ShaderLibrary::Compiler compile = [&](std::string& error) -> ShaderLibrary::Library {
    ++calls;
    if (mode == Mode::fail) {
      error = "not now";
      return nullptr;
    }
    if (mode == Mode::changeKind) {
      // The scene changes while the shaders compile: the view asks again
      // and waits behind this compilation.
      mode = Mode::normal;
      // Re-enters the view from inside its own compilation. The mode was set back first, so a
      // further call would compile normally instead of recursing.
      view->setScene(sceneOf(Kind::paper));
    }
    return ShaderLibrary::compileInCurrentContext(error);
  };
  BackdropView subject(sceneOf(Kind::silk), true, BackdropView::monotonicSeconds, compile);
  ASSERT_FALSE(subject.hasPipeline());
  view = &subject;
  mode = Mode::changeKind;
  subject.setScene(sceneOf(Kind::sky));
  // One failed call from the constructor and one for the sky scene. The paper request made in
  // between is served by that second compilation.
  EXPECT_EQ(calls, 2);  // the waiting request did not compile again
  ASSERT_TRUE(subject.hasPipeline());
  EXPECT_EQ(subject.scene().kind, Kind::paper);

  subject.moveToWindow({true, true, 1});
  subject.layout(8, 8);
  ASSERT_TRUE(subject.draw(false));
  const auto pixels = subject.readPixels();
  // Paper is near white; the sky of the first request would be blue.
  EXPECT_GT(pixels[0], 230);
  EXPECT_GT(pixels[1], 230);
}

TEST_F(BackdropViewTest, AnEqualSceneChangesNothing) {
  BackdropView view(sceneOf(Kind::sky), true);
  view.moveToWindow({true, true, 1});
  view.layout(100, 100);
  ASSERT_TRUE(view.draw(false));
  // Drawing clears the request for a frame, so any later request must come from the scene change
  // under test.
  EXPECT_FALSE(view.needsDisplay());
  view.setScene(sceneOf(Kind::sky));
  EXPECT_FALSE(view.needsDisplay());
  EXPECT_TRUE(view.hasPipeline());

  BackdropScene cloudier = sceneOf(Kind::sky);
  cloudier.a[0] = 0.9f;
  view.moveToWindow({true, false, 1});  // hidden: paused, so a change asks for a frame
  view.setScene(cloudier);
  EXPECT_TRUE(view.needsDisplay());
  EXPECT_TRUE(view.hasPipeline());  // same kind: the pipeline stays
}

TEST_F(BackdropViewTest, PacesWithWindowAndSettings) {
  BackdropView view(sceneOf(Kind::silk), true);
  // Silk would animate, but a view that is in no window counts as hidden and stays paused.
  EXPECT_TRUE(view.pacing().paused);  // no window yet
  view.moveToWindow({true, true, 2});
  EXPECT_EQ(view.pacing(), (Pacing{30, false, false}));
  view.motionSettingsChanged({false, true});
  EXPECT_EQ(view.pacing(), (Pacing{15, false, false}));
  view.occlusionChanged(false);
  EXPECT_EQ(view.pacing(), (Pacing{15, false, true}));
  view.occlusionChanged(true);
  view.motionSettingsChanged({true, false});
  EXPECT_EQ(view.pacing(), (Pacing{30, true, true}));
  view.motionSettingsChanged({false, false});
  view.setScene(sceneOf(Kind::paper));
  EXPECT_EQ(view.pacing(), (Pacing{30, true, true}));
}

TEST_F(BackdropViewTest, NarrowViewsDrawNothing) {
  BackdropView view(sceneOf(Kind::sky), true);
  view.moveToWindow({true, true, 2});
  // Rounds to a drawable one pixel wide, which draw refuses; two pixels are enough. The backing
  // scale of 2 does not matter for an animated kind.
  view.layout(1.4, 300);
  EXPECT_EQ(view.drawable(), (PixelSize{1, 300}));
  EXPECT_FALSE(view.draw(false));
  view.layout(2, 300);
  EXPECT_TRUE(view.draw(false));
}

TEST_F(BackdropViewTest, PaperWithoutAWindowDrawsAtTwicePointsAndSaysSo) {
  BackdropScene scene = sceneOf(Kind::paper);
  scene.a = {0.5f, 0, 0, 0};
  BackdropView view(scene, true);
  view.layout(30, 20);
  EXPECT_EQ(view.drawable(), (PixelSize{60, 40}));
  ASSERT_TRUE(view.draw(true));
  // For paper the view writes its drawing scale into this slot, replacing the scene's 0.5. With no
  // window the scale is 2, so 30 points become 60 pixels.
  EXPECT_EQ(view.lastUniforms().a[0], 2.0f);
  EXPECT_EQ(view.lastUniforms().size[0], 60.0f);
  EXPECT_EQ(view.lastUniforms().tint[3], 1.0f);
  EXPECT_EQ(view.lastUniforms().dark, 1.0f);
}

TEST_F(BackdropViewTest, PointerGlidesBackAfterLeaving) {
  BackdropView view(sceneOf(Kind::silk), true);
  view.moveToWindow({true, true, 1});
  view.layout(100, 50);
  view.mouseMoved(100, 50);  // top-right corner, y up
  ASSERT_TRUE(view.draw(false));
  // The corner is the target (1, 1), and one frame covers 8% of the way from the centre: 0.08.
  EXPECT_FLOAT_EQ(view.pointer()[0], 0.08f);
  EXPECT_FLOAT_EQ(view.pointer()[1], 0.08f);
  view.mouseExited();
  for (int i = 0; i < 200; ++i) view.draw(false);
  EXPECT_LT(std::fabs(view.pointer()[0]), 1e-4);

  BackdropView paper(sceneOf(Kind::paper), true);
  paper.layout(100, 50);
  paper.mouseMoved(100, 50);
  ASSERT_TRUE(paper.draw(false));
  // Paper does not follow the pointer, so even after a successful draw it stays at the centre.
  EXPECT_EQ(paper.pointer(), (std::array<float, 2>{0, 0}));
}

TEST_F(BackdropViewTest, WithoutGLNothingIsDrawn) {
  // The second argument says that there is no GL. Window and size are both valid here, so that
  // alone must stop the drawing.
  BackdropView view(sceneOf(Kind::sky), false);
  view.moveToWindow({true, true, 1});
  view.layout(100, 100);
  EXPECT_FALSE(view.hasPipeline());
  EXPECT_FALSE(view.draw(false));
}

}  // namespace
}  // namespace sorvenix::preview
