/*
 * Arranges children in a row or column, or on top of each other, and supplies the spacers and
 * dividers that go between them. A Stack picks the children that can show, divides the length
 * among them and then places them; measuring, drawing and baseline requests all go through that
 * same arrangement. The environment passed to its children names the stack's axis, from which
 * Spacer and Divider take their direction.
 */
#include "SorvenixPreviewUI/Layout/Stacks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sorvenix::preview {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// major is the length along the stack's axis and minor the one across it; make turns such a pair
// back into a proposal. With them the same code serves rows and columns.
double major(Axis axis, Size s) { return axis == Axis::horizontal ? s.width : s.height; }
double minor(Axis axis, Size s) { return axis == Axis::horizontal ? s.height : s.width; }
std::optional<double> major(Axis axis, const Proposal& p) { return axis == Axis::horizontal ? p.width : p.height; }
std::optional<double> minor(Axis axis, const Proposal& p) { return axis == Axis::horizontal ? p.height : p.width; }
Proposal make(Axis axis, std::optional<double> along, std::optional<double> across) {
  return axis == Axis::horizontal ? Proposal{along, across} : Proposal{across, along};
}

// Returns a reference so that the visible length can be shortened in place.
double& along(Axis axis, Size& s) { return axis == Axis::horizontal ? s.width : s.height; }

class Stack final : public Node {
 public:
  Stack(Axis axis, HAlign h, VAlign v, double spacing, Children children)
      : axis_(axis), h_(h), v_(v), spacing_(spacing), children_(std::move(children)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return arrange(p, ctx, env).size;
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    // The frame's size serves as the proposal, so the lengths are divided again for the space
    // actually given.
    const Arrangement a = arrange(Proposal::exactly(frame.size()), canvas.context(), env);
    for (std::size_t i = 0; i < a.shown.size(); ++i) {
      Rect r = a.frames[i];
      r.x += frame.x;
      r.y += frame.y;
      canvas.draw(a.shown[i].view, r, a.shown[i].env);
    }
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    const Arrangement a = arrange(Proposal::exactly(size), ctx, env);
    for (std::size_t i = 0; i < a.shown.size(); ++i) {
      // The first child in order that has a baseline decides. In a column, an icon 30 high without
      // one, a spacing of 8 and a text with its baseline at 12 give 30 + 8 + 12 = 50.
      if (auto b = ctx.firstBaseline(a.shown[i].view, a.frames[i].size(), a.shown[i].env)) return a.frames[i].y + *b;
    }
    return std::nullopt;
  }

 private:
  // A child laid out, with the environment it is laid out in: the stack's,
  // less along the axis what comes before it at the least.
  struct Shown {
    View view;
    Environment env;
  };

  struct Arrangement {
    Size size;
    std::vector<Shown> shown;
    std::vector<Rect> frames;  // of the shown children, relative to the stack's origin
  };

  // The children that can show: all of them when everything can, else those
  // that start within the visible length along the axis even when every
  // child before them takes no more than its least length (any layout gives
  // each child at least that much, so the others start beyond it in every
  // layout). The first child always counts.
  std::vector<Shown> shownChildren(const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    Environment inner = env;
    inner.stackAxis = axis_;
    std::vector<Shown> shown;
    const double visible = major(axis_, env.visible);
    // With no finite limit every child can show, so the measuring below is skipped.
    if (!std::isfinite(visible)) {
      shown.reserve(children_.size());
      for (std::size_t i = 0; i < children_.size(); ++i) shown.push_back({children_[i], inner});
      return shown;
    }
    const auto across = minor(axis_, p);
    double start = 0;  // where child i starts at the least
    for (std::size_t i = 0; i < children_.size(); ++i) {
      // start less the spacing is where the previous child ends at the least. With 100 visible, a
      // spacing of 10 and children of at least 40, the starts are 0, 50, 100 and 150: the third is
      // kept since 90 is within 100, the fourth is dropped since 140 is not.
      if (i > 0 && start - spacing_ > visible) break;
      Shown child{children_[i], inner};
      // Must be set before the child is measured, since a nested stack chooses its own children by
      // it.
      along(axis_, child.env.visible) = visible - start;
      start += major(axis_, ctx.size(child.view, make(axis_, 0.0, across), child.env)) + spacing_;
      shown.push_back(std::move(child));
    }
    return shown;
  }

  // Divides the length along the axis: each child is sure of its least length, and what is left
  // goes out by priority. Expects at least one child, as n - 1 is unsigned; arrange returns early
  // when there is none.
  std::vector<Size> childSizes(const std::vector<Shown>& shown, const Proposal& p, LayoutContext& ctx) const {
    const std::size_t n = shown.size();
    std::vector<Size> sizes(n);
    const auto along = major(axis_, p);
    const auto across = minor(axis_, p);
    // Nothing is offered along the axis, so each child takes its ideal length and there is nothing
    // to divide.
    if (!along) {
      for (std::size_t i = 0; i < n; ++i)
        sizes[i] = ctx.size(shown[i].view, make(axis_, std::nullopt, across), shown[i].env);
      return sizes;
    }
    // The gaps are taken off first: 300 with three children and a spacing of 10 leaves 280.
    double remaining = *along - spacing_ * static_cast<double>(n - 1);
    std::vector<double> least(n), flexibility(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Offers of 0 and of infinity find the shortest and longest a child can be. A rigid child
      // has a flexibility of 0.
      least[i] = major(axis_, ctx.size(shown[i].view, make(axis_, 0.0, across), shown[i].env));
      const double most = major(axis_, ctx.size(shown[i].view, make(axis_, kInfinity, across), shown[i].env));
      flexibility[i] = most - least[i];
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    const auto view = [&](std::size_t i) -> const Node& { return *shown[i].view; };
    // Higher priority goes first, then spacers after other children, then the less flexible before
    // the more flexible, so that what a rigid child leaves unused can still go to those after it.
    // Equal children keep their order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      const double pa = view(a).layoutPriority(), pb = view(b).layoutPriority();
      if (pa != pb) return pa > pb;
      const bool sa = view(a).isSpacer(), sb = view(b).isSpacer();
      if (sa != sb) return sb;
      return flexibility[a] < flexibility[b];
    });
    std::size_t start = 0;
    // One round for each run of equal priority, which the sort has made contiguous.
    while (start < n) {
      const double priority = view(order[start]).layoutPriority();
      std::size_t end = start;
      while (end < n && view(order[end]).layoutPriority() == priority) ++end;
      // Lower priorities are kept their least lengths, so a higher one cannot squeeze them below
      // that.
      double reservedBelow = 0;
      for (std::size_t k = end; k < n; ++k) reservedBelow += least[order[k]];
      // What is left once everybody has the least: with 280 remaining, 50 reserved below and
      // leasts of 20 and 40 in this group, 170.
      double extra = remaining - reservedBelow;
      for (std::size_t k = start; k < end; ++k) extra -= least[order[k]];
      std::size_t others = 0;
      for (std::size_t k = start; k < end; ++k) others += !view(order[k]).isSpacer();
      for (std::size_t k = start; k < end; ++k) {
        const std::size_t i = order[k];
        // Spacers come last in their group and share only what the others
        // leave, so that text beside a spacer wraps at the whole width.
        const std::size_t sharing = view(i).isSpacer() ? end - k : others--;
        // With 100 extra and leasts of 20 and 30, the first child is offered 20 + 50 = 70. If it
        // takes only 40, 80 extra remain and the second is offered 110. When the leasts alone
        // exceed the space, each child is offered just its least and the stack may overflow.
        const double offer = least[i] + std::max(0.0, extra) / static_cast<double>(sharing);
        sizes[i] = ctx.size(shown[i].view, make(axis_, offer, across), shown[i].env);
        // The least was already taken off extra, so only the part above it counts here; remaining,
        // used by the next group, loses the whole length.
        extra -= major(axis_, sizes[i]) - least[i];
        remaining -= major(axis_, sizes[i]);
      }
      start = end;
    }
    return sizes;
  }

  // Works out which children show, their sizes and their frames from a proposal. An empty stack
  // has size 0 by 0 and no gaps.
  Arrangement arrange(const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    Arrangement a;
    a.shown = shownChildren(p, ctx, env);
    const std::size_t n = a.shown.size();
    if (n == 0) return a;
    const std::vector<Size> sizes = childSizes(a.shown, p, ctx);
    a.frames.resize(n);

    // Along the axis: one after another.
    double along = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) along += spacing_;
      if (axis_ == Axis::horizontal) {
        a.frames[i].x = along;
      } else {
        a.frames[i].y = along;
      }
      a.frames[i].width = sizes[i].width;
      a.frames[i].height = sizes[i].height;
      along += major(axis_, sizes[i]);
    }

    // Across: aligned in the thickest child's span.
    double thickness = 0;
    for (const Size& s : sizes) thickness = std::max(thickness, minor(axis_, s));
    if (axis_ == Axis::horizontal && v_ == VAlign::firstTextBaseline) {
      std::vector<double> baselines(n);
      double top = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // A child without a baseline stands on the line with its bottom edge.
        baselines[i] = ctx.firstBaseline(a.shown[i].view, sizes[i], a.shown[i].env).value_or(sizes[i].height);
        top = std::max(top, baselines[i]);
      }
      double lowest = 0, highest = kInfinity;
      for (std::size_t i = 0; i < n; ++i) {
        // Moves each child down until its baseline meets the lowest one. Two children 20 high with
        // baselines at 15 and 5 get y 0 and 10, so the row is 30 thick, more than either child.
        a.frames[i].y = top - baselines[i];
        highest = std::min(highest, a.frames[i].y);
        lowest = std::max(lowest, a.frames[i].y + sizes[i].height);
      }
      // Changes something only when all baselines are negative, that is, above their children; it
      // then brings the topmost child back to 0.
      for (auto& f : a.frames) f.y -= highest;
      thickness = lowest - highest;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (axis_ == Axis::horizontal) {
          // The space is the thickest child's, not the proposal's: a child 20 high beside one of
          // 50, centred, starts at 15.
          a.frames[i].y = alignOffset(v_, thickness, sizes[i].height);
        } else {
          a.frames[i].x = alignOffset(h_, thickness, sizes[i].width);
        }
      }
    }
    a.size = axis_ == Axis::horizontal ? Size{along, thickness} : Size{thickness, along};
    return a;
  }

  Axis axis_;
  HAlign h_;
  VAlign v_;
  double spacing_;
  Children children_;
};

class ZStack final : public Node {
 public:
  ZStack(Alignment alignment, Views children) : alignment_(alignment) {
    for (auto& c : children) {
      // Null children are dropped here, so the loops below need no check.
      if (c) children_.push_back(std::move(c));
    }
  }

  // Every child gets the whole proposal, and the size is the largest per axis: 100 by 20 and 30 by
  // 50 give 100 by 50.
  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    Size s;
    for (const auto& c : children_) {
      const Size cs = ctx.size(c, p, env);
      s.width = std::max(s.width, cs.width);
      s.height = std::max(s.height, cs.height);
    }
    return s;
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    for (const auto& c : children_) {
      // Children are measured again against the common size, so a shape behind a text grows to the
      // full frame. Later children are painted over earlier ones.
      const Size cs = canvas.context().size(c, Proposal::exactly(frame.size()), env);
      canvas.draw(c,
                  {frame.x + alignOffset(alignment_.horizontal, frame.width, cs.width),
                   frame.y + alignOffset(alignment_.vertical, frame.height, cs.height), cs.width, cs.height},
                  env);
    }
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    for (const auto& c : children_) {
      const Size cs = ctx.size(c, Proposal::exactly(size), env);
      // Adds the same vertical offset that draw gives the child.
      if (auto b = ctx.firstBaseline(c, cs, env)) return alignOffset(alignment_.vertical, size.height, cs.height) + *b;
    }
    return std::nullopt;
  }

 private:
  Alignment alignment_;
  Views children_;
};

class Spacer final : public Node {
 public:
  explicit Spacer(double minLength) : minLength_(minLength) {}

  // Takes all it is offered but never less than its minimum, which is also its ideal length.
  // Inside a stack it is 0 across the axis and so does not thicken the stack; without one it
  // stretches both ways.
  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment& env) const override {
    auto length = [this](std::optional<double> offered) { return std::max(minLength_, offered.value_or(minLength_)); };
    if (env.stackAxis == Axis::vertical) return {0, length(p.height)};
    if (env.stackAxis == Axis::horizontal) return {length(p.width), 0};
    return {length(p.width), length(p.height)};
  }

  void draw(Canvas&, const Rect&, const Environment&) const override {}
  // Makes Stack serve it after the other children of its priority.
  bool isSpacer() const override { return true; }

 private:
  double minLength_;
};

class Divider final : public Node {
 public:
  // Upright in a row, level anywhere else. With no length offered it is 0 long, so it does not
  // stretch its parent.
  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment& env) const override {
    if (env.stackAxis == Axis::horizontal) return {1, p.height.value_or(0)};
    return {p.width.value_or(0), 1};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    setSource(cr, env.colorScheme == ColorScheme::dark ? Colour::white(0.1) : Colour::black(0.1));
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_fill(cr);
  }
};

}  // namespace

View vstack(HAlign alignment, double spacing, Views children) {
  // Converting to Children selects the overload that builds the node; passing Views on would call
  // this function again.
  return vstack(alignment, spacing, Children(std::move(children)));
}

View hstack(VAlign alignment, double spacing, Views children) {
  return hstack(alignment, spacing, Children(std::move(children)));
}

View vstack(HAlign alignment, double spacing, Children children) {
  // The vertical alignment is only a filler here: a column reads just the horizontal one, and a
  // row the reverse.
  return std::make_shared<Stack>(Axis::vertical, alignment, VAlign::center, spacing, std::move(children));
}

View hstack(VAlign alignment, double spacing, Children children) {
  return std::make_shared<Stack>(Axis::horizontal, HAlign::center, alignment, spacing, std::move(children));
}

View zstack(Alignment alignment, Views children) { return std::make_shared<ZStack>(alignment, std::move(children)); }

View spacer(double minLength) { return std::make_shared<Spacer>(minLength); }

View divider() { return std::make_shared<Divider>(); }

}  // namespace sorvenix::preview
