/*
 * Checks the building blocks of a card (height cap, page, surface, tilt) and the sizing of text,
 * without a window. Sizes are asked of a LayoutContext under a given proposal and environment.
 * Where placement matters, probe children write their frames into a shared Placed, which is read
 * back after the view has been laid out in the size it reported. Surfaces are judged by pixels
 * instead: the view is drawn with drawRoot over a ground painted beforehand on a cairo image
 * surface, and single points of the resulting picture are compared.
 */
#include "GLSupport.hpp"
#include "LayoutProbe.hpp"

#include "SorvenixPreviewUI/Cards/CardFrame.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"
#include "SorvenixPreviewUI/Output/StillRender.hpp"

#include <gtest/gtest.h>

namespace sorvenix::preview {
namespace {

using testing::fixed;
using testing::kInf;
using testing::Placed;

// The height is the smaller of the child's own and 82, whatever height is proposed: a child of 200
// gives 82 even when 500 is on offer. The width follows the proposal and falls back to the child's
// 100 when there is none. Without a child the view takes no space, not even the proposed 200 by
// 100.
TEST(Capped, TakesTheChildsHeightUpToTheCap) {
  struct Case {
    const char* name;
    double childHeight;  // 0: no child
    Proposal proposal;
    Size size;
  } cases[] = {
      {"short child", 40, {200.0, std::nullopt}, {200, 40}},
      {"tall child", 200, {200.0, std::nullopt}, {200, 82}},
      {"tall child under a height", 200, {200.0, 500.0}, {200, 82}},
      {"no width proposed", 40, {}, {100, 40}},
      {"no child", 0, {200.0, 100.0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = std::make_shared<Placed>();
    Views children;
    if (c.childHeight > 0) {
      // The block may shrink to nothing and grow without limit, so the frame it records shows the
      // size it was offered rather than its own 100 wide ideal.
      children.push_back(
          std::make_shared<testing::Block>(Size{100, c.childHeight}, Size{0, 0}, Size{kInf, kInf}, placed));
      children.push_back(fixed(5, 5, placed));  // ignored
    }
    const View view = capped(82, children);
    LayoutContext context;
    const Size s = context.size(view, c.proposal, {});
    EXPECT_EQ(s, c.size);
    const auto frames = testing::placeIn(view, s, placed);
    if (c.childHeight > 0) {
      // Both children record into the same probe, so a count of one proves that the second is
      // never placed. The assertion also has to stop the test here, since the next line reads the
      // first frame.
      ASSERT_EQ(frames.size(), 1u);
      EXPECT_EQ(frames[0], (Rect{0, 0, s.width, s.height}));  // offered exactly the capped size
    } else {
      EXPECT_TRUE(frames.empty());
    }
  }
}

// In a measuring pass the page answers with its content's 100 by 50, so a preferred size can be
// found from it; otherwise it fills the 540 by 4000 proposed. Neither the shade nor scrolling may
// change that, hence all four combinations.
TEST(Page, WhileMeasuringOnlyTheContentCounts) {
  for (bool shaded : {false, true}) {
    for (bool scrolls : {false, true}) {
      auto placed = std::make_shared<Placed>();
      const View view = page(BackdropScene::sky(0, true), shaded, scrolls, [&] { return fixed(100, 50, placed); });
      Environment measuringEnv;
      measuringEnv.measuring = true;
      LayoutContext context;
      EXPECT_EQ(context.size(view, {540.0, 4000.0}, measuringEnv), (Size{100, 50}));
      // The same context is asked about the same view and proposal as above and only the
      // environment differs, so a size kept from the measuring pass must not answer this one.
      EXPECT_EQ(context.size(view, {540.0, 4000.0}, {}), (Size{540, 4000}));
    }
  }
}

// Draws `view` on a white ground and returns the picture.
Picture drawOnWhite(const View& view, Size size, const Environment& env) {
  // The casts cut off fractions, so pass whole sizes or the last column and row are lost.
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size.width), static_cast<int>(size.height));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  drawRoot(cr, view, size, 1, env, nullptr);
  // The order matters: the drawing context is released first, the pixels are read while the
  // surface still exists, and the surface goes last.
  cairo_destroy(cr);
  Picture p = pictureOf(surface);
  cairo_surface_destroy(surface);
  return p;
}

// The padding of 10 puts the 100 by 60 card at x 10 to 110 and y 10 to 70 in the picture. Row 40
// is halfway down, clear of the corners of radius 22, so the points read along it meet a straight
// edge.
TEST(Card, SurfacesWithReducedTransparencyAndIncreasedContrast) {
  const View view = padding(card(frame(nullptr, 100.0, 60.0), 22), 10);
  struct Case {
    ColorScheme scheme;
    bool contrast;
    int surface;  // grey level inside
  } cases[] = {
      {ColorScheme::light, false, 247},
      {ColorScheme::dark, false, 36},
      {ColorScheme::light, true, 247},
      {ColorScheme::dark, true, 36},
  };
  for (const auto& c : cases) {
    Environment env;
    env.colorScheme = c.scheme;
    // With transparency reduced the surface is one flat grey, so the exact level can be tested;
    // contrast leaves that level alone and only adds the border.
    env.reduceTransparency = true;
    env.increasedContrast = c.contrast;
    const Picture p = drawOnWhite(view, {120, 80}, env);
    const std::string name = std::string("card-plain-") + (c.scheme == ColorScheme::dark ? "dark" : "light") +
                             (c.contrast ? "-contrast" : "");
    testing::keepPicture(p, name);
    SCOPED_TRACE(name);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p.at(60, 40, ch), c.surface, 1);
    // Half a point inside the left edge: the border when contrast is up.
    const int edge = p.at(10, 40, 0);
    if (c.contrast) {
      // The absolute difference serves both schemes: on the light surface of 247 the border must
      // be darker than 167, on the dark one of 36 lighter than 116.
      EXPECT_GT(std::abs(edge - c.surface), 80) << "no border";
    } else {
      EXPECT_NEAR(edge, c.surface, 1);
    }
    EXPECT_EQ(p.at(2, 40, 0), 255);  // outside the card: the ground
  }
}

TEST(Card, GlassBlursWhatIsBehindIt) {
  // Half black, half white behind a glass card: inside, the sharp edge
  // becomes a ramp.
  const View view = card(frame(nullptr, 200.0, 100.0), 10);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_rectangle(cr, 0, 0, 100, 100);
  cairo_fill(cr);
  // The ground has to be painted before this call, because the glass takes what is already on the
  // surface and blurs it.
  drawRoot(cr, view, {200, 100}, 1, {}, nullptr);
  cairo_destroy(cr);
  const Picture p = pictureOf(surface);
  cairo_surface_destroy(surface);
  testing::keepPicture(p, "card-glass-over-an-edge");
  EXPECT_GT(p.at(97, 50, 0), 40);    // dark side lightened near the edge
  EXPECT_LT(p.at(103, 50, 0), 230);  // light side darkened near the edge
  // A flat grey card of level 100 would pass both checks above; this one demands that the two
  // sides still differ.
  EXPECT_LT(p.at(97, 50, 0), p.at(103, 50, 0));
}

// The first angle is the vertical position negated and the second the horizontal one, both times
// the maximum of 9: a pointer at (-1, -1) gives 9 and -9.
TEST(Tilt, AnglesFollowThePointer) {
  struct Case {
    std::array<double, 2> at;
    std::array<double, 2> angles;
  } cases[] = {
      {{0, 0}, {0, 0}},
      {{-1, -1}, {9, -9}},
      {{1, 0}, {0, 9}},
      {{0, 1}, {-9, 0}},
  };
  for (const auto& c : cases) {
    const auto got = tiltAngles(c.at, 9);
    // Adding 0.0 turns the negative zero that comes from negating a zero into a plain one and
    // leaves other values as they are.
    EXPECT_DOUBLE_EQ(got[0] + 0.0, c.angles[0]);
    EXPECT_DOUBLE_EQ(got[1] + 0.0, c.angles[1]);
  }
}

// The content keeps its own 30 by 20 at the origin; it is neither stretched to the 72 by 72 nor
// centred in it.
TEST(Tilt, TakesTheSpaceOfferedAndPutsItsContentTopLeading) {
  auto placed = std::make_shared<Placed>();
  const View view = tilt(fixed(30, 20, placed), 9);
  LayoutContext context;
  EXPECT_EQ(context.size(view, {72.0, 72.0}, {}), (Size{72, 72}));
  const auto frames = testing::placeIn(view, {72, 72}, placed);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], (Rect{0, 0, 30, 20}));
}

TEST(Text, LinesLimitsAndShrinking) {
  const std::string sentence = "Several words that wrap onto more than two lines at this narrow width";
  LayoutContext context;
  TextStyle style;
  style.font.size = 14;
  const Size free = context.size(text(sentence, style), {120.0, std::nullopt}, {});
  style.lineLimit = 2;
  const Size limited = context.size(text(sentence, style), {120.0, std::nullopt}, {});
  EXPECT_LE(free.width, 120);
  // Three lines against two is a ratio of about 1.5, so a factor of 1.4 holds only if the free
  // text runs to more than two lines.
  EXPECT_GT(free.height, limited.height * 1.4);
  EXPECT_NEAR(limited.height, 2 * context.size(text("One", style), {}, {}).height, 1);

  // One word too wide at full size: it shrinks to fit rather than break.
  TextStyle word;
  word.font.size = 20;
  word.lineLimit = 1;
  const double full = context.size(text("Extraordinarily", word), {}, {}).width;
  word.minimumScaleFactor = 0.6;
  // Fitting needs a scale of about 0.8, which is above the floor of 0.6, so the word can shrink
  // far enough.
  const Size shrunk = context.size(text("Extraordinarily", word), {full * 0.8, std::nullopt}, {});
  EXPECT_LE(shrunk.width, full * 0.8 + 0.01);
  // A smaller height shows that the type itself got smaller; cutting the word off would have met
  // the width check too.
  EXPECT_LT(shrunk.height, context.size(text("Extraordinarily", word), {}, {}).height);

  // A height offered smaller than one line still shows one line.
  EXPECT_GT(context.size(text(sentence, TextStyle{}), {120.0, 1.0}, {}).height, 10);
}

}  // namespace
}  // namespace sorvenix::preview
