/*
 * Builds nodes that wrap one child and change how it is painted or the environment it sees.
 * Layers, opacity, shadow and clipping replace only draw and leave measuring to Wrapper. Offset
 * and environment changes also pass on size and baseline requests, so that the child is measured
 * in the same altered environment it is drawn in. The public functions pass a null child through
 * as null, so no node is built around nothing.
 */
#include "SorvenixPreviewUI/Layout/Modifiers.hpp"

#include "SorvenixPreviewUI/Layout/Blur.hpp"
#include "SorvenixPreviewUI/Layout/Wrapper.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sorvenix::preview {

namespace {

// Added on each side of the frame: a child of 100 by 20 is composited in a box of 164 by 84.
constexpr double kOpacityMargin = 32;

class Layered final : public Wrapper {
 public:
  Layered(View child, View layer, Alignment alignment, bool front)
      : Wrapper(std::move(child)), layer_(std::move(layer)), alignment_(alignment), front_(front) {}

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    // The child is drawn exactly once: here, under an overlay, or after the layer when that is a
    // background.
    if (front_) canvas.draw(child_, frame, env);
    // The layer may answer with another size than it was offered, so it is placed by its own size.
    // At trailing, a layer 20 wide in a frame 100 wide starts at 80; centred, one 120 wide starts
    // at -10 and sticks out on both sides.
    const Size s = canvas.context().size(layer_, Proposal::exactly(frame.size()), env);
    canvas.draw(layer_,
                {frame.x + alignOffset(alignment_.horizontal, frame.width, s.width),
                 frame.y + alignOffset(alignment_.vertical, frame.height, s.height), s.width, s.height},
                env);
    if (!front_) canvas.draw(child_, frame, env);
  }

 private:
  View layer_;
  Alignment alignment_;
  bool front_;
};

class Opacity final : public Wrapper {
 public:
  Opacity(View child, double alpha) : Wrapper(std::move(child)), alpha_(alpha) {}
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // A group is as large as the clip: without this one, every faded chip
    // or rule would be composited over the whole page.
    cairo_rectangle(cr, frame.x - kOpacityMargin, frame.y - kOpacityMargin, frame.width + 2 * kOpacityMargin,
                    frame.height + 2 * kOpacityMargin);
    cairo_clip(cr);
    cairo_push_group(cr);
    // The child is drawn at full strength into the group and faded once as a whole. Fading each
    // part instead would let overlapping parts show through each other.
    canvas.draw(child_, frame, env);
    cairo_pop_group_to_source(cr);
    // Values outside 0 to 1 are pulled to the nearer end. The paint covers the whole clip, so the
    // clip must still be in force here.
    cairo_paint_with_alpha(cr, std::clamp(alpha_, 0.0, 1.0));
    cairo_restore(cr);
  }

 private:
  double alpha_;
};

class Shadow final : public Wrapper {
 public:
  Shadow(View child, Colour colour, double radius, double x, double y)
      : Wrapper(std::move(child)), colour_(colour), radius_(radius), x_(x), y_(y) {}

  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    // The glass of cards inside must blur the page, not the empty group.
    canvas.blurredTarget();
    // Room for the blur and for the move, on all sides alike, since the unmoved child goes through
    // the same clip. A radius of 8 moved by (0, 4) gives 16 + 0 + 4 + 2 = 22.
    const double margin = radius_ * 2 + std::fabs(x_) + std::fabs(y_) + 2;
    cairo_save(cr);
    cairo_rectangle(cr, frame.x - margin, frame.y - margin, frame.width + 2 * margin, frame.height + 2 * margin);
    cairo_clip(cr);
    cairo_push_group(cr);
    canvas.draw(child_, frame, env);
    cairo_pattern_t* content = cairo_pop_group(cr);

    // The pattern keeps ownership of this surface, so it is not destroyed here and is valid only
    // while content lives. If the group is not an image surface, its pixels cannot be copied and
    // the child is painted without a shadow.
    cairo_surface_t* group = nullptr;
    if (cairo_pattern_get_surface(content, &group) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_get_type(group) == CAIRO_SURFACE_TYPE_IMAGE) {
      // Finishes pending drawing before the pixels are read directly.
      cairo_surface_flush(group);
      const int w = cairo_image_surface_get_width(group), h = cairo_image_surface_get_height(group);
      cairo_surface_t* silhouette = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      const int from = cairo_image_surface_get_stride(group), to = cairo_image_surface_get_stride(silhouette);
      // Copied row by row because the two strides may differ. The child's own pixels must stay
      // sharp, so only the copy is blurred.
      for (int row = 0; row < h; ++row) {
        std::memcpy(cairo_image_surface_get_data(silhouette) + static_cast<std::ptrdiff_t>(row) * to,
                    cairo_image_surface_get_data(group) + static_cast<std::ptrdiff_t>(row) * from,
                    static_cast<std::size_t>(std::min(from, to)));
      }
      // Tells cairo that the pixels were changed behind its back.
      cairo_surface_mark_dirty(silhouette);
      double dx = 0, dy = 0;
      // The group covers only the clipped area, and its device offset says where that lies.
      // Without the same offset the shadow would land elsewhere.
      cairo_surface_get_device_offset(group, &dx, &dy);
      cairo_surface_set_device_offset(silhouette, dx, dy);
      // The radius is in points and the surface in pixels: 8 points at a scale of 2 blur by 16.
      blurInPlace(silhouette, radius_ * canvas.scale());
      cairo_pattern_t* mask = cairo_pattern_create_for_surface(silhouette);
      cairo_matrix_t m;
      cairo_pattern_get_matrix(content, &m);
      cairo_pattern_set_matrix(mask, &m);
      cairo_save(cr);
      // The translation applies to the mask alone; the restore below undoes it before the child is
      // painted.
      cairo_translate(cr, x_, y_);
      setSource(cr, colour_);
      // Only the alpha of the blurred copy counts, so the shadow has one colour whatever the
      // child's colours are.
      cairo_mask(cr, mask);
      cairo_restore(cr);
      cairo_pattern_destroy(mask);
      cairo_surface_destroy(silhouette);
    }
    // Painted after the shadow, so the child covers it.
    cairo_set_source(cr, content);
    cairo_paint(cr);
    cairo_pattern_destroy(content);
    cairo_restore(cr);
  }

 private:
  Colour colour_;
  double radius_, x_, y_;
};

class Clip final : public Wrapper {
 public:
  Clip(View child, Shape shape) : Wrapper(std::move(child)), shape_(shape) {}
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    cairo_t* cr = canvas.cr();
    cairo_save(cr);
    // cairo_save does not set the current path aside, so a leftover path would otherwise become
    // part of the clip.
    cairo_new_path(cr);
    shape_.path(cr, frame);
    cairo_clip(cr);
    canvas.draw(child_, frame, env);
    cairo_restore(cr);
  }

 private:
  Shape shape_;
};

class Offset final : public Wrapper {
 public:
  Offset(View child, double x, double y) : Wrapper(std::move(child)), x_(x), y_(y) {}
  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(child_, p, moved(env));
  }
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(child_, {frame.x + x_, frame.y + y_, frame.width, frame.height}, moved(env));
  }
  // The baseline is returned without adding y_, because the move is not part of the layout.
  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(child_, size, moved(env));
  }

 private:
  // Drawn moved, the child shows up to where it shows less the move.
  Environment moved(const Environment& env) const {
    // With 100 points visible and a move of 30, the child shows up to 70 in its own coordinates; a
    // move of -30 makes that 130. An infinite length stays infinite.
    Environment e = env;
    e.visible.width -= x_;
    e.visible.height -= y_;
    return e;
  }

  double x_, y_;
};

class EnvironmentChange final : public Wrapper {
 public:
  // The change runs anew for each size, baseline and draw request, so it should give the same
  // result every time. It must not be empty: calling an empty std::function throws.
  EnvironmentChange(View child, std::function<void(Environment&)> change)
      : Wrapper(std::move(child)), change_(std::move(change)) {}
  Size sizeThatFits(const Proposal& p, LayoutContext& ctx, const Environment& env) const override {
    return ctx.size(child_, p, changed(env));
  }
  void draw(Canvas& canvas, const Rect& frame, const Environment& env) const override {
    canvas.draw(child_, frame, changed(env));
  }
  std::optional<double> firstBaseline(Size size, LayoutContext& ctx, const Environment& env) const override {
    return ctx.firstBaseline(child_, size, changed(env));
  }

 private:
  // Works on a copy, so the change reaches the child's subtree but not its siblings.
  Environment changed(const Environment& env) const {
    Environment e = env;
    change_(e);
    return e;
  }
  std::function<void(Environment&)> change_;
};

}  // namespace

View background(View child, View layer, Alignment alignment) {
  if (!child) return nullptr;
  return std::make_shared<Layered>(std::move(child), std::move(layer), alignment, false);
}

View overlay(View child, View layer, Alignment alignment) {
  if (!child) return nullptr;
  return std::make_shared<Layered>(std::move(child), std::move(layer), alignment, true);
}

View opacity(View child, double alpha) {
  if (!child) return nullptr;
  return std::make_shared<Opacity>(std::move(child), alpha);
}

View shadow(View child, Colour colour, double radius, double x, double y) {
  if (!child) return nullptr;
  return std::make_shared<Shadow>(std::move(child), colour, radius, x, y);
}

View clip(View child, Shape shape) {
  if (!child) return nullptr;
  return std::make_shared<Clip>(std::move(child), shape);
}

View offset(View child, double x, double y) {
  if (!child) return nullptr;
  return std::make_shared<Offset>(std::move(child), x, y);
}

View environment(View child, std::function<void(Environment&)> change) {
  if (!child) return nullptr;
  return std::make_shared<EnvironmentChange>(std::move(child), std::move(change));
}

// The colour is captured by value because the node outlives this call. Of nested changes the
// innermost wins, as it is applied last.
View foreground(View child, Colour colour) {
  return environment(std::move(child), [colour](Environment& e) { e.foreground = colour; });
}

View colorScheme(View child, ColorScheme scheme) {
  return environment(std::move(child), [scheme](Environment& e) { e.colorScheme = scheme; });
}

}  // namespace sorvenix::preview
