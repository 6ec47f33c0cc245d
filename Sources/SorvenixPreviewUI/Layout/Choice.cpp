/*
 * Nodes that settle their content from the space on offer. The alternatives are chosen afresh in
 * each call from the proposal or frame at hand, so the node itself remembers nothing between
 * passes. The scroll view looks up its offset in the layout context under its own address, both
 * when sizing and when drawing, and the reader builds its content only when drawn.
 */
#include "SorvenixPreviewUI/Layout/Choice.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview {

namespace {

class FirstThatFits final : public Node {
 public:
  FirstThatFits(Axis axis, Views alternatives) : axis_(axis) {
    for (auto& a : alternatives) {
      if (a) alternatives_.push_back(std::move(a));
    }
  }

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(choose(p, ctx, env), p, env);
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(choose(Proposal::exactly(frame.size()), canvas.context(), env), frame, env);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(choose(Proposal::exactly(size), ctx, env), size, env);
  }

 private:
  // Measures the alternatives in order with no length proposed along the axis and stops at the
  // first that fits. With a limit of 100 and ideal widths of 140, 90 and 60 the second is taken.
  // The last is returned unmeasured, as nothing remains to fall back on.
  const View& choose(const Proposal& p, LayoutContext& ctx, const Environment& env) const {
    // Static because a reference is returned, which has to outlive the call.
    static const View none;
    if (alternatives_.empty()) return none;
    const bool vertical = axis_ == Axis::vertical;
    const std::optional<double> limit = vertical ? p.height : p.width;
    if (!limit) return alternatives_.front();
    const Proposal ideal = vertical ? Proposal{p.width, std::nullopt} : Proposal{std::nullopt, p.height};
    for (std::size_t i = 0; i + 1 < alternatives_.size(); ++i) {
      const Size s = ctx.size(alternatives_[i], ideal, env);
      // A hair of slack: lengths that went through float sums.
      if ((vertical ? s.height : s.width) <= *limit + 1e-6) return alternatives_[i];
    }
    return alternatives_.back();
  }

  Axis axis_;
  Views alternatives_;
};

class VerticalScroll final : public Node {
 public:
  explicit VerticalScroll(View content) : content_(std::move(content)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    const Size s = ctx.size(content_, {p.width, std::nullopt}, contentEnv(p.height, ctx, env));
    return {p.width.value_or(s.width), p.height.value_or(s.height)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const Environment e = contentEnv(frame.height, canvas.context(), env);
    const Size s = canvas.context().size(content_, {frame.width, std::nullopt}, e);
    const double most = std::max(0.0, s.height - frame.height);
    // An offset kept from taller content or a smaller viewport is pulled back here; content
    // shorter than the frame gives most = 0 and stays at the top.
    const double offset = std::clamp(canvas.context().scrollOffset(this), 0.0, most);
    cairo_t* cr = canvas.cr();
    // The scroll area is noted in device coordinates, so both corners go through the current
    // transform; min and fabs keep the rectangle upright if that flips an axis.
    double x0 = frame.x, y0 = frame.y, x1 = frame.x + frame.width, y1 = frame.y + frame.height;
    cairo_user_to_device(cr, &x0, &y0);
    cairo_user_to_device(cr, &x1, &y1);
    canvas.addScrollArea(
        {{std::min(x0, x1), std::min(y0, y1), std::fabs(x1 - x0), std::fabs(y1 - y0)}, this, offset, most});
    cairo_save(cr);
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_clip(cr);
    canvas.draw(content_, {frame.x, frame.y - offset, s.width, s.height}, e);
    cairo_restore(cr);
  }

 private:
  // The content shows down to the viewport's height below where it is
  // scrolled to.
  Environment contentEnv(std::optional<double> viewport, const LayoutContext& ctx, const Environment& env) const {
    Environment e = env;
    // A viewport of 200 scrolled by 300 makes the content visible down to 500, measured from the
    // content's own top.
    if (viewport) e.visible.height = std::min(env.visible.height, *viewport) + ctx.scrollOffset(this);
    return e;
  }

  View content_;
};

class GeometryReader final : public Node {
 public:
  explicit GeometryReader(std::function<View(Size)> content) : content_(std::move(content)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    return {p.width.value_or(10), p.height.value_or(10)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    // Called on each draw, so unless the function returns the same view again, anything keyed by
    // the view's identity starts over.
    const View content = content_(frame.size());
    const Size s = canvas.context().size(content, Proposal::exactly(frame.size()), env);
    canvas.draw(content, {frame.x, frame.y, s.width, s.height}, env);
  }

 private:
  std::function<View(Size)> content_;
};

}  // namespace

View firstThatFits(Axis axis, Views alternatives) {
  return std::make_shared<FirstThatFits>(axis, std::move(alternatives));
}

View verticalScroll(View content) { return std::make_shared<VerticalScroll>(std::move(content)); }

View geometryReader(std::function<View(Size)> content) { return std::make_shared<GeometryReader>(std::move(content)); }

}  // namespace sorvenix::preview
