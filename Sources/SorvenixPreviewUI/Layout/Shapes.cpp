/*
 * Turns shapes into cairo paths and paints them with a style or a gradient. A ShapeView takes its
 * size from the proposal alone; when drawn, it sets the paint as source first, then builds the
 * path and fills or strokes it.
 */
#include "SorvenixPreviewUI/Layout/Shapes.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview {

void Shape::path(cairo_t* cr, const Rect& r) const {
  switch (kind) {
    case Kind::rectangle:
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
      return;
    case Kind::roundedRectangle:
      roundedRectanglePath(cr, r, radius);
      return;
    case Kind::capsule:
      // Half the shorter side makes the ends round: 80 by 20 gives a radius of 10.
      roundedRectanglePath(cr, r, std::min(r.width, r.height) / 2);
      return;
    case Kind::circle: {
      const double d = std::min(r.width, r.height);
      // Without a new subpath, cairo would join any current point to the start of the arc with a
      // line.
      cairo_new_sub_path(cr);
      cairo_arc(cr, r.x + r.width / 2, r.y + r.height / 2, d / 2, 0, 2 * M_PI);
      cairo_close_path(cr);
      return;
    }
  }
}

// A gradient with colours wins over the style; with neither, the primary style is used.
void Paint::apply(cairo_t* cr, const Rect& r, const Environment& env) const {
  if (gradient && !gradient->colours.empty()) {
    cairo_pattern_t* p =
        cairo_pattern_create_linear(r.x + gradient->startX * r.width, r.y + gradient->startY * r.height,
                                    r.x + gradient->endX * r.width, r.y + gradient->endY * r.height);
    const auto& cs = gradient->colours;
    for (std::size_t i = 0; i < cs.size(); ++i) {
      // Three colours stop at 0, 0.5 and 1. A single one is set at 0, which avoids dividing by
      // zero.
      const double at = cs.size() == 1 ? 0 : static_cast<double>(i) / static_cast<double>(cs.size() - 1);
      cairo_pattern_add_color_stop_rgba(p, at, cs[i].red, cs[i].green, cs[i].blue, cs[i].alpha);
    }
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so ours can be released.
    cairo_pattern_destroy(p);
    return;
  }
  setSource(cr, env.resolve(style.value_or(Style::primary())));
}

namespace {

class ShapeView final : public Node {
 public:
  ShapeView(Shape shape, Paint paint, std::optional<double> lineWidth)
      : shape_(shape), paint_(std::move(paint)), lineWidth_(lineWidth) {}

  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    auto side = [](std::optional<double> v) {
      if (!v) return 10.0;
      // A large finite length stands in for infinity, so that a parent can add and subtract sizes.
      return std::isinf(*v) ? 1e6 : *v;
    };
    return {side(p.width), side(p.height)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    cairo_new_path(cr);
    // Applied to the full frame, so a gradient runs over the same box whether the shape is filled
    // or stroked.
    paint_.apply(cr, frame, env);
    if (lineWidth_) {
      const double w = *lineWidth_;
      // In a frame 100 wide, a line of 4 follows a path 96 wide starting at 2. A line wider than
      // the frame leaves a path of length 0, not a negative one.
      const Rect inset{frame.x + w / 2, frame.y + w / 2, std::max(0.0, frame.width - w),
                       std::max(0.0, frame.height - w)};
      Shape s = shape_;
      // A radius of 12 with a line of 4 becomes 10 at the line's centre, which keeps 12 at its
      // outer edge. Capsules and circles take their radius from the inset box.
      if (s.kind == Shape::Kind::roundedRectangle) s.radius = std::max(0.0, s.radius - w / 2);
      s.path(cr, inset);
      cairo_set_line_width(cr, w);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr, 10);
      cairo_stroke(cr);
    } else {
      shape_.path(cr, frame);
      cairo_fill(cr);
    }
    cairo_restore(cr);
  }

 private:
  Shape shape_;
  Paint paint_;
  std::optional<double> lineWidth_;
};

}  // namespace

View fill(Shape shape, Paint paint) { return std::make_shared<ShapeView>(shape, std::move(paint), std::nullopt); }

View strokeBorder(Shape shape, Paint paint, double lineWidth) {
  return std::make_shared<ShapeView>(shape, std::move(paint), lineWidth);
}

}  // namespace sorvenix::preview
