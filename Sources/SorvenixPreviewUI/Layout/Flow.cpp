#include "SorvenixPreviewUI/Layout/Flow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvenix::preview {

FlowPlacement placeFlow(const Children& children, double width, double spacing, LayoutContext& context,
                        const Environment& env) {
  FlowPlacement placed;
  double x = 0, y = 0, lineHeight = 0, used = 0;
  for (std::size_t i = 0; i < children.size(); ++i) {
    // On a line without end (no width was offered), a child that starts
    // out of sight ends what can show: no line comes after it.
    if (std::isinf(width) && x > env.visible.width) {
      placed.size = {x, y + lineHeight};
      return placed;
    }
    const Size s = context.size(children[i], {width, std::nullopt}, env);
    if (x > 0 && x + s.width > width) {
      y += lineHeight + spacing;
      x = 0;
      lineHeight = 0;
      // A line that starts where nothing shows is not laid out; the flow
      // reaches down to where it would start.
      if (y > env.visible.height) {
        placed.size = {used, y};
        return placed;
      }
    }
    placed.frames.push_back({x, y, s.width, s.height});
    lineHeight = std::max(lineHeight, s.height);
    x += s.width + spacing;
    used = std::max(used, x - spacing);
  }
  if (!placed.frames.empty()) placed.size = {used, y + lineHeight};
  return placed;
}

namespace {

class Flow final : public Node {
 public:
  Flow(double spacing, Children children) : spacing_(spacing), children_(std::move(children)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return placeFlow(children_, p.width.value_or(std::numeric_limits<double>::infinity()), spacing_, ctx, env).size;
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const FlowPlacement placed = placeFlow(children_, frame.width, spacing_, canvas.context(), env);
    for (std::size_t i = 0; i < placed.frames.size(); ++i) {
      const Rect& r = placed.frames[i];
      canvas.draw(children_[i], {frame.x + r.x, frame.y + r.y, r.width, r.height}, env);
    }
  }

 private:
  double spacing_;
  Children children_;
};

}  // namespace

View flow(double spacing, Views children) { return flow(spacing, Children(std::move(children))); }

View flow(double spacing, Children children) { return std::make_shared<Flow>(spacing, std::move(children)); }

}  // namespace sorvenix::preview
