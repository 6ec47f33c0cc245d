/*
 * Builds the nodes that stand behind and around a card's content. page stacks the backdrop, an
 * optional shade and the content, and wraps them in a switch that leaves the bare content while a
 * preview is being measured. The backdrop and the tilt ask the canvas's stage for their moving
 * state and fall back to a still drawing without one. Card paints its surface first, then its
 * child, then the contrast border, so the border lies on top.
 */
#include "SorvenixPreviewUI/Cards/CardFrame.hpp"

#include "SorvenixPreviewUI/Cards/Stage.hpp"
#include "SorvenixPreviewUI/Layout/Choice.hpp"
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"
#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/Stacks.hpp"
#include "SorvenixPreviewUI/Layout/Wrapper.hpp"

#include <algorithm>
#include <cmath>

namespace sorvenix::preview {

namespace {

class BackdropLayer final : public Node {
 public:
  explicit BackdropLayer(const BackdropScene& scene) : scene_(scene) {}

  // The backdrop takes the space it is offered. A side with no proposal becomes 10 points and an
  // infinite one 0, so the size is always finite.
  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    return {std::isfinite(p.width.value_or(10)) ? p.width.value_or(10) : 0,
            std::isfinite(p.height.value_or(10)) ? p.height.value_or(10) : 0};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    const bool dark = env.colorScheme == ColorScheme::dark;
    // Without a stage, or when the stage has no picture to give, the placeholder colour fills the
    // same clipped area.
    cairo_surface_t* picture = canvas.stage() ? canvas.stage()->backdropFrame(scene_, frame.size(), dark) : nullptr;
    cairo_save(cr);
    cairo_rectangle(cr, frame.x, frame.y, frame.width, frame.height);
    cairo_clip(cr);
    if (picture) {
      const double w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
      cairo_translate(cr, frame.x, frame.y);
      // Stretches the picture over the frame whatever its pixel size: 400 pixels across a
      // 200-point frame give a factor of 0.5.
      cairo_scale(cr, frame.width / w, frame.height / h);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      // Repeats the edge pixels outward. Without it the bilinear filter would mix in transparency
      // at the border and leave a faint seam.
      cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    } else {
      const Rgb c = scene_.placeholder(dark);
      cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    }
    cairo_paint(cr);
    cairo_restore(cr);
  }

 private:
  BackdropScene scene_;
};

class MeasuringSwitch final : public Node {
 public:
  MeasuringSwitch(View content, View staged) : content_(std::move(content)), staged_(std::move(staged)) {}

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(pick(env), p, env);
  }
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(pick(env), frame, env);
  }
  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(pick(env), size, env);
  }

 private:
  // Size, drawing and baseline all choose through here, so within one environment they agree on
  // the same view.
  const View& pick(const Environment& env) const { return env.measuring ? content_ : staged_; }
  View content_;
  View staged_;
};

class Card final : public Wrapper {
 public:
  Card(View content, double radius) : Wrapper(std::move(content)), radius_(radius) {}

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    const Shape shape = Shape::rounded(radius_);
    if (env.reduceTransparency) {
      cairo_save(cr);
      cairo_new_path(cr);
      shape.path(cr, frame);
      setSource(cr, plainSurface(env.colorScheme));
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr);
      cairo_restore(cr);
    } else {
      glass(canvas, frame, env, shape);
    }
    canvas.draw(child_, frame, env);
    if (env.increasedContrast) {
      // Drawn after the child so that content reaching the edge can't cover the border.
      canvas.draw(strokeBorder(shape, Paint::of(Style::primary()), 1), frame, contrastEnv(env));
    }
  }

 private:
  static Environment contrastEnv(const Environment& env) {
    Environment e = env;
    // The primary colour is resolved before the foreground is replaced, and on a copy, so the
    // child's own environment keeps its colours.
    e.foreground = e.resolve(Style::primary()).opacity(0.55);
    return e;
  }

  // Works in two passes, each in its own save and restore: the blurred page and its veil clipped
  // to the shape, then the highlight stroked without that clip.
  void glass(Canvas& canvas, const Rect& frame, const Environment& env, const Shape& shape) const {
    cairo_t* cr = canvas.cr();
    const bool dark = env.colorScheme == ColorScheme::dark;
    cairo_surface_t* behind = canvas.blurredTarget();
    cairo_save(cr);
    cairo_new_path(cr);
    shape.path(cr, frame);
    cairo_clip(cr);
    cairo_save(cr);
    // The blurred picture is laid down in device pixels, so the user matrix must not move or scale
    // it. Cairo keeps the clip in device space, and the shape therefore still bounds the paint
    // after the reset.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, behind, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    setSource(cr, dark ? Colour::white(0.08) : Colour::white(0.30));
    // Only the inner restore has run by now, so the clip still holds and the veil stays within the
    // shape.
    cairo_paint(cr);
    cairo_restore(cr);

    cairo_save(cr);
    cairo_new_path(cr);
    const double w = 1;
    Shape inner = shape;
    // A stroke is centred on its path, so the path moves in by half the line width to keep the
    // line within the frame. A 100 by 60 frame with radius 22 is stroked as 99 by 59 with radius
    // 21.5.
    inner.radius = std::max(0.0, inner.radius - w / 2);
    inner.path(cr, {frame.x + w / 2, frame.y + w / 2, std::max(0.0, frame.width - w), std::max(0.0, frame.height - w)});
    cairo_pattern_t* edge = cairo_pattern_create_linear(frame.x, frame.y, frame.x, frame.y + frame.height);
    cairo_pattern_add_color_stop_rgba(edge, 0, 1, 1, 1, dark ? 0.28 : 0.65);
    cairo_pattern_add_color_stop_rgba(edge, 1, 1, 1, 1, dark ? 0.04 : 0.15);
    cairo_set_source(cr, edge);
    cairo_set_line_width(cr, w);
    cairo_stroke(cr);
    // The context holds its own reference to the pattern, so this gives up only the one taken at
    // creation.
    cairo_pattern_destroy(edge);
    cairo_restore(cr);
  }

  double radius_;
};

class Tilt final : public Node {
 public:
  Tilt(View content, double degrees) : content_(std::move(content)), degrees_(degrees) {}

  Size sizeThatFits(const Proposal& p, LayoutContext&, const Environment&) const override {
    return {p.width.value_or(10), p.height.value_or(10)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    // The resting position, kept when there is no stage, no pointer, or a pointer outside the
    // frame.
    std::array<double, 2> target{0, 0};
    if (canvas.stage()) {
      if (auto at = canvas.stage()->pointer()) {
        // cairo_device_to_user expects device pixels, hence the scale first. The result is in the
        // same space as frame, even under an outer transform.
        double x = at->x * canvas.scale(), y = at->y * canvas.scale();
        cairo_device_to_user(canvas.cr(), &x, &y);
        if (x >= frame.x && x <= frame.x + frame.width && y >= frame.y && y <= frame.y + frame.height &&
            frame.width > 0 && frame.height > 0) {
          // Maps the frame to -1...1 on both axes: a pointer 150 points into a width of 200 gives
          // 0.5. The size test above keeps the division from meeting zero.
          target = {(x - frame.x) / frame.width * 2 - 1, (y - frame.y) / frame.height * 2 - 1};
        }
      }
    }
    // The stage receives this node's address with the target and answers with the position to
    // draw. Without a stage the position is the centre, so the content is drawn untilted.
    const std::array<double, 2> at = canvas.stage() ? canvas.stage()->tilt(this, target) : target;
    const auto [aboutX, aboutY] = tiltAngles(at, degrees_);
    const Size s = canvas.context().size(content_, Proposal::exactly(frame.size()), env);
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    const double cx = frame.x + s.width / 2, cy = frame.y + s.height / 2;
    cairo_translate(cr, cx, cy);
    const double toRadians = M_PI / 180;
    // Turning about the vertical axis narrows the width and turning about the horizontal one the
    // height, so the angles cross over here. The floor of 0.05 keeps the matrix invertible near 90
    // degrees. The translations on either side hold the content's centre in place.
    cairo_scale(cr, std::max(0.05, std::cos(aboutY * toRadians)), std::max(0.05, std::cos(aboutX * toRadians)));
    cairo_translate(cr, -cx, -cy);
    canvas.draw(content_, {frame.x, frame.y, s.width, s.height}, env);
    cairo_restore(cr);
  }

 private:
  View content_;
  double degrees_;
};

class Capped final : public Node {
 public:
  // Null entries are skipped, so the child kept is the first one that exists.
  Capped(double height, Views children) : height_(height) {
    for (auto& c : children) {
      if (c) {
        child_ = std::move(c);
        break;
      }
    }
  }

  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    if (!child_) return {};
    const Size s = ctx.size(child_, {p.width, std::nullopt}, env);
    // With a cap of 300, a child 420 high gives 300 and one 180 high keeps 180.
    return {p.width.value_or(s.width), std::min(height_, s.height)};
  }

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(child_, frame, env);
  }

  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(child_, size, env);
  }

 private:
  double height_;
  View child_;
};

}  // namespace

View measuring(View child, bool value) {
  return environment(std::move(child), [value](Environment& e) { e.measuring = value; });
}

View page(const BackdropScene& scene, bool shaded, bool scrolls, const std::function<View()>& content) {
  // The builder runs once, before page returns, so it may capture its caller's locals by
  // reference. Both sides of the switch share the view it makes.
  View built = content();
  View shade;
  if (shaded) {
    shade =
        fill(Shape::rectangle(),
             Paint::of(LinearGradient{{Colour::black(0.16), Colour::clear(), Colour::black(0.22)}, 0.5, 0, 0.5, 1}));
  }
  View staged = zstack(Alignment::center(),
                       {std::make_shared<BackdropLayer>(scene), shade, scrolls ? verticalScroll(built) : built});
  return measuringSwitch(built, staged);
}

View measuringSwitch(View whileMeasuring, View otherwise) {
  return std::make_shared<MeasuringSwitch>(std::move(whileMeasuring), std::move(otherwise));
}

View card(View content, double radius) { return std::make_shared<Card>(std::move(content), radius); }

Colour plainSurface(ColorScheme scheme) { return Colour::grey(scheme == ColorScheme::dark ? 0.14 : 0.97); }

View tilt(View content, double degrees) { return std::make_shared<Tilt>(std::move(content), degrees); }

std::array<double, 2> tiltAngles(std::array<double, 2> at, double degrees) {
  // With 6 degrees, a pointer at (0.5, -1) gives 6 about the horizontal axis and 3 about the
  // vertical one.
  return {-(at[1] * degrees), at[0] * degrees};
}

View capped(double height, Views children) { return std::make_shared<Capped>(height, std::move(children)); }

}  // namespace sorvenix::preview
