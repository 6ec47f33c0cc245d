// Only what can show is laid out: stacks and flows stop at the first child
// that starts beyond the visible length, children made on demand are made
// only that far, and a scroll view shows its content down to where it is
// scrolled, which the wheel moves. Where everything shows, nothing changes.
#include "LayoutProbe.hpp"

#include "SorvenixPreviewUI/Layout/Choice.hpp"
#include "SorvenixPreviewUI/Layout/Flow.hpp"
#include "SorvenixPreviewUI/Layout/Frames.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/TextLayout.hpp"
#include "SorvenixPreviewUI/Output/ScrollWheel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace sorvenix::preview {
namespace {

using testing::fixed;
using testing::kInf;
using testing::Placed;

Environment showing(double width, double height) {
  Environment env;
  env.visible = {width, height};
  return env;
}

// count fixed w x h blocks made on demand, counting how many were made.
Children counted(std::size_t count, double w, double h, const std::shared_ptr<Placed>& placed,
                 const std::shared_ptr<std::atomic<int>>& made) {
  return Children(count, [=](std::size_t) {
    ++*made;
    return View(fixed(w, h, placed));
  });
}

TEST(VisibleLayout, StacksLayOutOnlyTheChildrenThatStartWithinSight) {
  struct Case {
    const char* name;
    std::function<View(const std::shared_ptr<Placed>&, const std::shared_ptr<std::atomic<int>>&)> make;
    Proposal proposal;
    Environment env;
    Size size;  // chosen
    int shown;  // blocks drawn
    int made;   // blocks made
  } cases[] = {
      // Blocks of 20 with 10 between start at 0, 30, 60 and 90 (the one
      // before ends at 80, within sight); the next would start at 120.
      {"a hundred thousand rows, 100 points in sight",
       [](auto p, auto m) { return vstack(HAlign::leading, 10, counted(100000, 100, 20, p, m)); },
       {},
       showing(kInf, 100),
       {100, 110},
       4,
       4},
      {"the same offered a height, as when measured",
       [](auto p, auto m) { return vstack(HAlign::leading, 10, counted(100000, 100, 20, p, m)); },
       {100.0, 4000.0},
       showing(kInf, 100),
       {100, 110},
       4,
       4},
      {"all in sight: exact",
       [](auto p, auto m) { return vstack(HAlign::leading, 10, counted(3, 100, 20, p, m)); },
       {},
       showing(kInf, 100),
       {100, 80},
       3,
       3},
      {"nothing out of sight: all",
       [](auto p, auto m) { return vstack(HAlign::leading, 10, counted(50, 100, 20, p, m)); },
       {},
       Environment{},
       {100, 1490},
       50,
       50},
      {"padding moves the rows down, out of sight",
       [](auto p, auto m) {
         return padding(vstack(HAlign::leading, 10, counted(1000, 100, 20, p, m)), EdgeInsets{50, 0, 0, 0});
       },
       {},
       showing(kInf, 100),
       {100, 50 + 80},
       3,
       3},
      {"a nested stack sees less below each row before it",
       [](auto p, auto m) {
         return vstack(HAlign::leading, 10,
                       {fixed(100, 60, p), vstack(HAlign::leading, 10, counted(1000, 100, 20, p, m))});
       },
       {},
       showing(kInf, 100),
       {100, 60 + 10 + 50},
       1 + 2,
       2},
      {"rows across: the same by width",
       [](auto p, auto m) { return hstack(VAlign::top, 10, counted(1000, 20, 5, p, m)); },
       {},
       showing(100, kInf),
       {110, 5},
       4,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = std::make_shared<Placed>();
    auto made = std::make_shared<std::atomic<int>>(0);
    const View view = c.make(placed, made);
    LayoutContext context;
    const Size chosen = context.size(view, c.proposal, c.env);
    EXPECT_DOUBLE_EQ(chosen.width, c.size.width);
    EXPECT_DOUBLE_EQ(chosen.height, c.size.height);
    const auto frames = testing::placeIn(view, chosen, placed, c.env);
    EXPECT_EQ(static_cast<int>(frames.size()), c.shown);
    EXPECT_EQ(made->load(), c.made);
  }
}

TEST(VisibleLayout, FlowsStopAtTheFirstLineOutOfSight) {
  auto placed = std::make_shared<Placed>();
  auto made = std::make_shared<std::atomic<int>>(0);
  // Two 30-wide chips a line (a third would pass 100); lines start at 0,
  // 26, 52 and 78.
  const View tags = flow(6, counted(10000, 30, 20, placed, made));
  LayoutContext context;
  const Size chosen = context.size(tags, {100.0, std::nullopt}, showing(100, 60));
  EXPECT_EQ(chosen, (Size{66, 78}));  // down to where the first line out of sight would start
  EXPECT_EQ(testing::placeIn(tags, chosen, placed, showing(100, 60)).size(), 6u);
  EXPECT_EQ(made->load(), 7);  // the first chip of that line was asked for its width
  EXPECT_EQ(context.size(flow(6, counted(5, 30, 20, placed, made)), {100.0, std::nullopt}, showing(100, 60)),
            (Size{66, 72}));
  // Offered no width, one line without end: it stops at the first chip
  // right of what shows (at 108), which is not even made.
  *made = 0;
  EXPECT_EQ(context.size(flow(6, counted(10000, 30, 20, placed, made)), {kInf, std::nullopt}, showing(100, 60)),
            (Size{108, 20}));
  EXPECT_EQ(made->load(), 3);
}

TEST(VisibleLayout, TextIsLaidOutAsFarAsItCanShow) {
  std::string words;
  while (words.size() < 40 * 1024) words += "lorem ipsum dolor sit amet ";
  const View longText = text(words, styled(13, Weight::regular));
  const View shortText = text("Hello world, two lines at most here", styled(13, Weight::regular));
  LayoutContext context;
  const Size cut = context.size(longText, {200.0, std::nullopt}, showing(200, 100));
  const Size whole = context.size(longText, {200.0, std::nullopt}, {});
  EXPECT_GT(cut.height, 100);  // taller than what shows, as the whole text is
  EXPECT_LT(cut.height, whole.height / 10);
  EXPECT_EQ(context.size(shortText, {100.0, std::nullopt}, showing(100, 30)),
            context.size(shortText, {100.0, std::nullopt}, {}));
}

TEST(VisibleLayout, ScrollViewsShowTheirContentWhereScrolled) {
  auto placed = std::make_shared<Placed>();
  auto made = std::make_shared<std::atomic<int>>(0);
  const View rows = vstack(HAlign::leading, 0, counted(100000, 100, 20, placed, made));
  const View scroll = verticalScroll(rows);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  for (double offset : {0.0, 1000.0}) {
    SCOPED_TRACE(offset);
    placed->frames.clear();
    *made = 0;
    ScrollOffsets offsets{{scroll.get(), offset}};
    LayoutContext context;
    context.scrollAt(&offsets);
    Canvas canvas(cr, context, 1, nullptr);
    canvas.draw(scroll, {0, 0, 100, 100}, showing(100, 100));
    // Rows down to the bottom of the window are laid out, none further.
    ASSERT_FALSE(placed->frames.empty());
    const Rect& last = placed->frames.back();
    EXPECT_LE(last.y, 100);
    EXPECT_GT(last.y + last.height, 100 - 20);
    EXPECT_LE(made->load(), static_cast<int>((offset + 100) / 20) + 2);
    // Row 50 sits at the top when scrolled 1000 points.
    if (offset > 0) {
      EXPECT_DOUBLE_EQ(placed->frames[50].y, 0);
    }
    ASSERT_EQ(canvas.scrollAreas().size(), 1u);
    const ScrollArea& area = canvas.scrollAreas()[0];
    EXPECT_EQ(area.view, scroll.get());
    EXPECT_EQ(area.offset, offset);
    EXPECT_GT(area.maxOffset, offset);  // there is more below: the wheel can go on
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// The wheel scrolls the innermost view under the pointer that can still
// move its way; at its end the one around it takes over.
TEST(ScrollWheel, ScrollsTheInnermostViewThatCanMove) {
  Placed outerView, innerView;  // stand-ins: only their addresses count
  const Node* outer = reinterpret_cast<const Node*>(&outerView);
  const Node* inner = reinterpret_cast<const Node*>(&innerView);
  // In device pixels at scale 2: the page, and a tag area inside it.
  const std::vector<ScrollArea> areas = {{{0, 0, 400, 800}, outer, 100, 500}, {{20, 40, 100, 60}, inner, 0, 30}};
  struct Case {
    const char* name;
    double x, y, lines;
    bool moved;
    std::optional<double> outerTo, innerTo;
  } cases[] = {
      {"down over the tag area moves it", 30, 30, -0.5, true, std::nullopt, 20},
      {"past its end it stops there", 30, 30, -5, true, std::nullopt, 30},
      {"up over it at its top moves the page", 30, 30, 1, true, 60, std::nullopt},
      {"outside it the page moves", 150, 150, -1, true, 140, std::nullopt},
      {"the page stops at its end", 150, 150, -100, true, 500, std::nullopt},
      {"outside every view nothing moves", 150, 450, -1, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollOffsets offsets;
    EXPECT_EQ(scrollUnder(areas, offsets, c.x, c.y, 2, c.lines), c.moved);
    EXPECT_EQ(offsets.count(outer) ? std::optional(offsets[outer]) : std::nullopt, c.outerTo);
    EXPECT_EQ(offsets.count(inner) ? std::optional(offsets[inner]) : std::nullopt, c.innerTo);
  }
}

}  // namespace
}  // namespace sorvenix::preview
