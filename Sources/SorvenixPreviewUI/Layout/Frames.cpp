/*
 * Wraps a single child in a node that changes the space it is offered, the size or baseline it
 * reports, its priority or where it sits. Sizing turns the incoming proposal into one for the
 * child and the child's answer into the wrapper's size; drawing and baselines start from the final
 * size, ask the child again and place it within. Those two must use the same proposal and offset,
 * or a child would be drawn off the baseline reported for it.
 */
#include "SorvenixPreviewUI/Layout/Frames.hpp"

#include "SorvenixPreviewUI/Layout/Wrapper.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview {

namespace {

// Offers the child the space less the insets and adds them back to what it takes. With 8 on each
// side, a width of 100 offers 84, and a child that takes 60 gives 76.
class Padding final : public Wrapper {
 public:
  Padding(View child, EdgeInsets insets) : Wrapper(std::move(child)), insets_(insets) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    const Size s = ctx.size(child_, inner(p), inner(env));
    // Negative insets may outweigh the child's size; the result stops at zero.
    return {std::max(0.0, s.width + horizontal()), std::max(0.0, s.height + vertical())};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const Environment e = inner(env);
    const Size s = canvas.context().size(child_, inner(Proposal::exactly(frame.size())), e);
    canvas.draw(child_, {frame.x + insets_.leading, frame.y + insets_.top, s.width, s.height}, e);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    const Environment e = inner(env);
    const Size s = ctx.size(child_, inner(Proposal::exactly(size)), e);
    auto b = ctx.firstBaseline(child_, s, e);
    if (b) *b += insets_.top;
    return b;
  }

 private:
  double horizontal() const { return insets_.leading + insets_.trailing; }
  double vertical() const { return insets_.top + insets_.bottom; }
  // The child starts further in by the leading and top insets.
  Environment inner(const Environment& env) const {
    Environment e = env;
    // Only the leading and top insets count, since visible is measured from the view's top-leading
    // corner; an infinite extent stays infinite.
    e.visible.width -= insets_.leading;
    e.visible.height -= insets_.top;
    return e;
  }
  Proposal inner(const Proposal& p) const {
    Proposal q;
    // An absent length stays absent, so the child still chooses its own; insets wider than the
    // offer give 0, not a negative proposal.
    if (p.width) q.width = std::max(0.0, *p.width - horizontal());
    if (p.height) q.height = std::max(0.0, *p.height - vertical());
    return q;
  }

  EdgeInsets insets_;
};

// Reports the fixed lengths whatever the child takes; a length left unset follows the child. The
// child may come out larger than the frame and is not clipped here.
class FixedFrame final : public Wrapper {
 public:
  FixedFrame(View child, std::optional<double> w, std::optional<double> h, Alignment a)
      : Wrapper(std::move(child)), width_(w), height_(h), alignment_(a) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    // With both lengths known the child need not be measured.
    if (width_ && height_) return {*width_, *height_};
    const Size s = ctx.size(child_, childProposal(p), env);
    return {width_.value_or(s.width), height_.value_or(s.height)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(child_, place(frame.size(), canvas.context(), env).offset(frame), env);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    const Rect r = place(size, ctx, env).rect;
    auto b = ctx.firstBaseline(child_, r.size(), env);
    if (b) *b += r.y;
    return b;
  }

 private:
  struct Placed {
    Rect rect;
    Rect offset(const Rect& f) const { return {f.x + rect.x, f.y + rect.y, rect.width, rect.height}; }
  };
  Proposal childProposal(const Proposal& p) const { return {width_ ? width_ : p.width, height_ ? height_ : p.height}; }
  Placed place(Size size, LayoutContext& ctx, const Environment& env) const {
    // Proposes the frame's final size on both axes, also on an unset one, where sizing had passed
    // on the parent's proposal.
    const Size s = ctx.size(child_, Proposal::exactly(size), env);
    return {{alignOffset(alignment_.horizontal, size.width, s.width),
             alignOffset(alignment_.vertical, size.height, s.height), s.width, s.height}};
  }

  std::optional<double> width_, height_;
  Alignment alignment_;
};

// Keeps a proposal within the limits; no proposal stays none. lo is applied last and so wins over
// a smaller hi.
std::optional<double> clampProposal(std::optional<double> p, std::optional<double> lo, std::optional<double> hi) {
  if (!p) return p;
  double v = *p;
  if (hi) v = std::min(v, *hi);
  if (lo) v = std::max(v, *lo);
  return v;
}

// Picks the frame's length from the child's, the proposal and the limits. With a minimum alone the
// frame follows the child, but not below lo: lo 50, proposed 100 and child 30 give 50. A maximum
// makes it grow towards the proposal: hi 200, proposed 100 and child 30 give 100, and proposed 300
// gives 200. Without a proposal the child's length is only clamped.
double frameLength(double child, std::optional<double> proposed, std::optional<double> lo, std::optional<double> hi) {
  if (!lo && !hi) return child;
  if (!proposed) {
    double v = child;
    if (hi) v = std::min(v, *hi);
    if (lo) v = std::max(v, *lo);
    return v;
  }
  double v = child;
  if (lo) v = std::max(*lo, std::min(v, *proposed));
  if (hi) v = std::min(*hi, std::max(v, *proposed));
  return v;
}

class Flexible final : public Wrapper {
 public:
  Flexible(View child, FlexibleFrame spec) : Wrapper(std::move(child)), spec_(spec) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    // The ideal lengths stand in only where nothing is proposed, and from there on count as the
    // proposal, both for the child and for the frame's own length.
    const std::optional<double> w = p.width ? p.width : spec_.idealWidth;
    const std::optional<double> h = p.height ? p.height : spec_.idealHeight;
    const Proposal inner{clampProposal(w, spec_.minWidth, spec_.maxWidth),
                         clampProposal(h, spec_.minHeight, spec_.maxHeight)};
    const Size s = ctx.size(child_, inner, env);
    return {frameLength(s.width, w, spec_.minWidth, spec_.maxWidth),
            frameLength(s.height, h, spec_.minHeight, spec_.maxHeight)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const Rect r = place(frame.size(), canvas.context(), env);
    canvas.draw(child_, {frame.x + r.x, frame.y + r.y, r.width, r.height}, env);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    const Rect r = place(size, ctx, env);
    auto b = ctx.firstBaseline(child_, r.size(), env);
    if (b) *b += r.y;
    return b;
  }

 private:
  // The final size has both lengths, so the ideal ones play no part here. The child may take less
  // than the frame, which is why it is aligned.
  Rect place(Size size, LayoutContext& ctx, const Environment& env) const {
    const Proposal inner{clampProposal(size.width, spec_.minWidth, spec_.maxWidth),
                         clampProposal(size.height, spec_.minHeight, spec_.maxHeight)};
    const Size s = ctx.size(child_, inner, env);
    return {alignOffset(spec_.alignment.horizontal, size.width, s.width),
            alignOffset(spec_.alignment.vertical, size.height, s.height), s.width, s.height};
  }

  FlexibleFrame spec_;
};

// Changes only the priority the node reports; sizing, drawing and baseline are inherited from
// Wrapper.
class Priority final : public Wrapper {
 public:
  Priority(View child, double priority) : Wrapper(std::move(child)), priority_(priority) {}
  double layoutPriority() const override { return priority_; }

 private:
  double priority_;
};

// Withholds the proposal on the chosen axes, so the child takes its ideal length there even if
// that is more than was offered.
class FixedSize final : public Wrapper {
 public:
  FixedSize(View child, bool horizontal, bool vertical)
      : Wrapper(std::move(child)), horizontal_(horizontal), vertical_(vertical) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(child_, inner(p), env);
  }
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    const Size s = canvas.context().size(child_, inner(Proposal::exactly(frame.size())), env);
    // Centred in the frame: a child of 140 in a width of 100 starts 20 to the left and overhangs
    // by 20 on either side.
    canvas.draw(child_,
                {frame.x + (frame.width - s.width) / 2, frame.y + (frame.height - s.height) / 2, s.width, s.height},
                env);
  }
  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    const Size s = ctx.size(child_, inner(Proposal::exactly(size)), env);
    auto b = ctx.firstBaseline(child_, s, env);
    if (b) *b += (size.height - s.height) / 2;
    return b;
  }

 private:
  Proposal inner(const Proposal& p) const {
    return {horizontal_ ? std::nullopt : p.width, vertical_ ? std::nullopt : p.height};
  }
  bool horizontal_, vertical_;
};

// Replaces the child's first baseline with one computed from the size; the child's own is not
// asked for.
class BaselineGuide final : public Wrapper {
 public:
  BaselineGuide(View child, std::function<double(Size)> fn) : Wrapper(std::move(child)), fn_(std::move(fn)) {}
  std::optional<double> firstBaseline(Size size, LayoutContext&, const Environment&) const override {
    return fn_(size);
  }

 private:
  std::function<double(Size)> fn_;
};

}  // namespace

// A null child gives nullptr, so an absent view does not leave its insets behind as a gap.
View padding(View child, EdgeInsets insets) {
  if (!child) return nullptr;
  return std::make_shared<Padding>(std::move(child), insets);
}

View padding(View child, double all) { return padding(std::move(child), EdgeInsets::all(all)); }

// Makes a node even for a null child, so a frame with both lengths given still takes up its space.
View frame(View child, std::optional<double> width, std::optional<double> height, Alignment alignment) {
  return std::make_shared<FixedFrame>(std::move(child), width, height, alignment);
}

View frame(View child, const FlexibleFrame& spec) { return std::make_shared<Flexible>(std::move(child), spec); }

View layoutPriority(View child, double priority) {
  if (!child) return nullptr;
  return std::make_shared<Priority>(std::move(child), priority);
}

View fixedSize(View child, bool horizontal, bool vertical) {
  if (!child) return nullptr;
  return std::make_shared<FixedSize>(std::move(child), horizontal, vertical);
}

View firstBaselineGuide(View child, std::function<double(Size)> fn) {
  if (!child) return nullptr;
  return std::make_shared<BaselineGuide>(std::move(child), std::move(fn));
}

}  // namespace sorvenix::preview
