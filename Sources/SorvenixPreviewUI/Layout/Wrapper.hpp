// The base of modifiers that change one aspect of a single child and pass
// sizing, drawing and baselines through otherwise.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

namespace sorvenix::preview {

class Wrapper : public Node {
 public:
  explicit Wrapper(View child) : child_(std::move(child)) {}
  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(child_, p, env);
  }
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(child_, frame, env);
  }
  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(child_, size, env);
  }
  double layoutPriority() const override { return child_ ? child_->layoutPriority() : 0; }

 protected:
  View child_;
};

}  // namespace sorvenix::preview
