// The layout core against the placements SwiftUI's rules give: each case
// lays blocks of known ideal size and flexibility out in a given space and
// compares the size chosen and every block's frame.
#include "LayoutProbe.hpp"

#include "SorvenixPreviewUI/Layout/Choice.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sorvenix::preview {
namespace {

using testing::fixed;
using testing::flexible;
using testing::kInf;
using testing::Placed;

using Make = std::function<View(const std::shared_ptr<Placed>&)>;

struct LayoutCase {
  const char* name;
  Make make;
  Proposal proposal;         // what the view is offered
  Size size;                 // what it must choose
  std::vector<Rect> frames;  // where the blocks go, placed at that size
};

std::shared_ptr<testing::Block> withBaseline(std::shared_ptr<testing::Block> b, double fraction) {
  b->baseline_ = fraction;
  return b;
}

std::vector<LayoutCase> cases() {
  return {
      {"hstack of ideal sizes, centred across",
       [](auto p) {
         return hstack(VAlign::center, 8, {fixed(40, 20, p), fixed(30, 10, p)});
       },
       {},
       {78, 20},
       {{0, 0, 40, 20}, {48, 5, 30, 10}}},
      {"spacer takes what is left",
       [](auto p) {
         return hstack(VAlign::top, 0, {fixed(40, 20, p), spacer(0), fixed(30, 20, p)});
       },
       {200.0, 20.0},
       {200, 20},
       {{0, 0, 40, 20}, {170, 0, 30, 20}}},
      {"spacer keeps its minimum length without a proposal",
       [](auto p) {
         return hstack(VAlign::top, 0, {fixed(40, 20, p), spacer(12), fixed(30, 20, p)});
       },
       {},
       {82, 20},
       {{0, 0, 40, 20}, {52, 0, 30, 20}}},
      {"least flexible child is sized first",
       [](auto p) {
         return hstack(VAlign::top, 0, {flexible(80, 10, 0, kInf, p), fixed(60, 10, p)});
       },
       {100.0, 10.0},
       {100, 10},
       {{0, 0, 40, 10}, {40, 0, 60, 10}}},
      {"offered the sum of ideals, each child gets its ideal",
       [](auto p) {
         return vstack(HAlign::leading, 0,
                       {std::make_shared<testing::Block>(Size{10, 90}, Size{10, 60}, Size{10, 90}, p),
                        std::make_shared<testing::Block>(Size{10, 130}, Size{10, 112.5}, Size{10, 130}, p)});
       },
       {10.0, 220.0},
       {10, 220},
       {{0, 0, 10, 90}, {0, 90, 10, 130}}},
      {"a wrapping child beside a spacer keeps its ideal width",
       [](auto p) {
         return hstack(VAlign::top, 0,
                       {std::make_shared<testing::Block>(Size{250, 10}, Size{30, 10}, Size{250, 10}, p), spacer(0)});
       },
       {484.0, 10.0},
       {484, 10},
       {{0, 0, 250, 10}}},
      {"two equally flexible children share evenly",
       [](auto p) {
         return hstack(VAlign::top, 0, {flexible(300, 10, 20, 300, p), flexible(300, 10, 20, 300, p)});
       },
       {200.0, 10.0},
       {200, 10},
       {{0, 0, 100, 10}, {100, 0, 100, 10}}},
      {"higher layout priority first, lower keeps its minimum",
       [](auto p) {
         return hstack(VAlign::top, 0,
                       {flexible(50, 10, 20, kInf, p), layoutPriority(flexible(50, 10, 0, kInf, p), 1)});
       },
       {100.0, 10.0},
       {100, 10},
       {{0, 0, 20, 10}, {20, 0, 80, 10}}},
      {"empty children take no spacing",
       [](auto p) {
         return vstack(HAlign::leading, 10, {fixed(10, 10, p), nullptr, fixed(10, 10, p)});
       },
       {},
       {10, 30},
       {{0, 0, 10, 10}, {0, 20, 10, 10}}},
      {"vstack aligns trailing",
       [](auto p) {
         return vstack(HAlign::trailing, 4, {fixed(40, 10, p), fixed(100, 10, p)});
       },
       {},
       {100, 24},
       {{60, 0, 40, 10}, {0, 14, 100, 10}}},
      {"spacer in a vstack pushes to the bottom",
       [](auto p) {
         return vstack(HAlign::leading, 0, {fixed(10, 10, p), spacer(0), fixed(10, 10, p)});
       },
       {10.0, 100.0},
       {10, 100},
       {{0, 0, 10, 10}, {0, 90, 10, 10}}},
      {"padding adds its insets",
       [](auto p) {
         return padding(fixed(40, 20, p), EdgeInsets{5, 10, 0, 0});
       },
       {},
       {50, 25},
       {{10, 5, 40, 20}}},
      {"negative padding pulls neighbours closer",
       [](auto p) {
         return vstack(HAlign::center, 0,
                       {fixed(10, 10, p), padding(fixed(10, 30, p), EdgeInsets{-8, 0, -8, 0}), fixed(10, 10, p)});
       },
       {},
       {10, 34},
       {{0, 0, 10, 10}, {0, 2, 10, 30}, {0, 24, 10, 10}}},
      {"frame with infinite maximum width fills the proposal",
       [](auto p) { return frame(fixed(40, 20, p), FlexibleFrame{.maxWidth = kInf}); },
       {300.0, 500.0},
       {300, 20},
       {{130, 0, 40, 20}}},
      {"frame with infinite maximum width keeps the child's width unproposed",
       [](auto p) { return frame(fixed(40, 20, p), FlexibleFrame{.maxWidth = kInf}); },
       {},
       {40, 20},
       {{0, 0, 40, 20}}},
      {"frame with a minimum height centres a short child",
       [](auto p) { return frame(fixed(40, 50, p), FlexibleFrame{.minHeight = 104}); },
       {40.0, 600.0},
       {40, 104},
       {{0, 27, 40, 50}}},
      {"frame with a maximum width puts its child at the leading edge",
       [](auto p) {
         return frame(flexible(100, 10, 0, kInf, p), FlexibleFrame{.maxWidth = 680, .alignment = Alignment::leading()});
       },
       {1000.0, 10.0},
       {680, 10},
       {{0, 0, 680, 10}}},
      {"fixed frame centres its child",
       [](auto p) { return frame(fixed(40, 20, p), 96.0, 104.0); },
       {},
       {96, 104},
       {{28, 42, 40, 20}}},
      {"fixed frame offers its width",
       [](auto p) { return frame(flexible(10, 20, 0, kInf, p), 38.0, std::nullopt, Alignment::trailing()); },
       {500.0, 500.0},
       {38, 20},
       {{0, 0, 38, 20}}},
      {"first alternative that fits",
       [](auto p) {
         return firstThatFits(Axis::vertical, {fixed(100, 50, p), fixed(100, 200, p)});
       },
       {100.0, 100.0},
       {100, 50},
       {{0, 0, 100, 50}}},
      {"last alternative when none fits",
       [](auto p) {
         return firstThatFits(Axis::vertical, {fixed(100, 150, p), fixed(100, 200, p)});
       },
       {100.0, 100.0},
       {100, 200},
       {{0, 0, 100, 200}}},
      {"scroll view takes the proposal and shows its content from the top",
       [](auto p) { return verticalScroll(flexible(100, 500, 0, kInf, p)); },
       {120.0, 200.0},
       {120, 200},
       {{0, 0, 120, 500}}},
      {"zstack aligns at the bottom",
       [](auto p) {
         return zstack(Alignment::bottom(), {fixed(100, 50, p), fixed(20, 10, p)});
       },
       {},
       {100, 50},
       {{0, 0, 100, 50}, {40, 40, 20, 10}}},
      {"first-text baselines line up",
       [](auto p) {
         return hstack(VAlign::firstTextBaseline, 0,
                       {withBaseline(fixed(10, 40, p), 0.75), withBaseline(fixed(10, 20, p), 0.5)});
       },
       {},
       {20, 40},
       {{0, 0, 10, 40}, {10, 20, 10, 20}}},
      {"a baseline guide puts a dot's bottom 4 points above the text's baseline",
       [](auto p) {
         return hstack(VAlign::firstTextBaseline, 9,
                       {firstBaselineGuide(fixed(5, 5, p), [](Size s) { return s.height + 4; }),
                        withBaseline(fixed(100, 40, p), 0.75)});
       },
       {},
       {114, 40},
       {{0, 21, 5, 5}, {14, 0, 100, 40}}},
      {"without baselines a view's bottom is its baseline",
       [](auto p) {
         return hstack(VAlign::firstTextBaseline, 0, {fixed(10, 30, p), withBaseline(fixed(10, 20, p), 0.5)});
       },
       {},
       {20, 40},
       {{0, 0, 10, 30}, {10, 20, 10, 20}}},
  };
}

TEST(Layout, PlacesLikeSwiftUI) {
  for (const LayoutCase& c : cases()) {
    SCOPED_TRACE(c.name);
    auto placed = std::make_shared<Placed>();
    const View view = c.make(placed);
    LayoutContext context;
    const Size chosen = context.size(view, c.proposal, {});
    EXPECT_DOUBLE_EQ(chosen.width, c.size.width);
    EXPECT_DOUBLE_EQ(chosen.height, c.size.height);
    const auto frames = testing::placeIn(view, chosen, placed);
    ASSERT_EQ(frames.size(), c.frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      EXPECT_NEAR(frames[i].x, c.frames[i].x, 1e-9) << "block " << i;
      EXPECT_NEAR(frames[i].y, c.frames[i].y, 1e-9) << "block " << i;
      EXPECT_NEAR(frames[i].width, c.frames[i].width, 1e-9) << "block " << i;
      EXPECT_NEAR(frames[i].height, c.frames[i].height, 1e-9) << "block " << i;
    }
  }
}

TEST(Layout, NumbersFromOutsideCannotPoisonAPass) {
  auto placed = std::make_shared<Placed>();
  const View view =
      vstack(HAlign::leading, 0, {frame(fixed(10, 10, placed), std::nan(""), 20.0), fixed(10, 10, placed)});
  LayoutContext context;
  const Size s = context.size(view, {}, {});
  EXPECT_TRUE(std::isfinite(s.width));
  EXPECT_TRUE(std::isfinite(s.height));
}

}  // namespace
}  // namespace sorvenix::preview
