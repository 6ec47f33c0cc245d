/*
 * Renders a card once into memory, with no window. renderStill measures the content, makes a Cairo
 * surface of that size in pixels and has drawRoot lay out and draw the view tree on it, while a
 * stage object answers the tree's requests for a backdrop and a pointer. The backdrop arrives from
 * GL as RGBA rows, which surfaceOf turns into a Cairo surface; pictureOf turns the finished
 * surface back into RGBA. GL is asked for only when a backdrop is first requested.
 */
#include "SorvenixPreviewUI/Output/StillRender.hpp"

#include "SorvenixPreviewUI/Backdrop/BackdropView.hpp"
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace sorvenix::preview {

namespace {

// Serves a single still. It keeps glReady_ by reference, so the callable must outlive the stage.
// It owns frame_: a returned surface is borrowed, and is destroyed by the next successful
// backdropFrame or with the stage.
class StillStage final : public Stage {
 public:
  StillStage(const StillOptions& options, Size window, const GLReady& glReady)
      : options_(options), window_(window), glReady_(glReady) {}
  ~StillStage() override {
    if (frame_) cairo_surface_destroy(frame_);
  }

  cairo_surface_t* backdropFrame(const BackdropScene& scene, Size size, bool dark) override {
    if (!gl_) gl_ = glReady_();
    if (!gl_->hasGL) return nullptr;
    BackdropView* view = nullptr;
    std::unique_ptr<BackdropView> made;
    auto clock = std::make_shared<double>(0);
    // A prepared view is reused only for its own kind of scene. Its clock must be taken along with
    // it, because that view reads time from its own shared double and would ignore the one made
    // above.
    if (gl_->prepared && gl_->prepared->view->scene().kind == scene.kind) {
      view = gl_->prepared->view.get();
      clock = gl_->prepared->clock;
      view->setScene(scene);
    } else {
      made = std::make_unique<BackdropView>(
          scene, true, [clock] { return *clock; }, ShaderLibrary::compileInCurrentContext,
          MotionSettings{options_.appearance.reduceMotion, false});
      view = made.get();
    }
    view->moveToWindow({true, true, options_.scale});
    view->layout(size.width, size.height);
    if (options_.pointer) view->placePointer(*options_.pointer);
    *clock = options_.time;
    if (!view->draw(dark)) return nullptr;
    if (frame_) cairo_surface_destroy(frame_);
    frame_ = surfaceOf(view->readPixels(), view->drawable().width, view->drawable().height);
    return frame_;
  }

  std::optional<Point> pointer() const override {
    if (!options_.pointer) return std::nullopt;
    const auto& p = *options_.pointer;
    // Maps -1...1 with y up to points with y down: (0, 0) becomes the window's centre and (-1, 1)
    // its top left corner.
    return Point{(p[0] + 1) / 2 * window_.width, (1 - (p[1] + 1) / 2) * window_.height};
  }

  // A still has no earlier frame to ease from, so the tilt is at its target at once.
  std::array<double, 2> tilt(const void*, std::array<double, 2> target) override { return target; }

 private:
  StillOptions options_;
  Size window_;
  const GLReady& glReady_;
  std::optional<GLState> gl_;
  cairo_surface_t* frame_ = nullptr;
};

}  // namespace

Environment environmentFor(const Appearance& appearance) {
  Environment env;
  env.colorScheme = appearance.dark ? ColorScheme::dark : ColorScheme::light;
  env.reduceTransparency = appearance.reduceTransparency;
  env.increasedContrast = appearance.increasedContrast;
  return env;
}

Appearance withPortal(const Appearance& flags, const PortalAppearance& portal) {
  // Settings are joined by "or", and one the portal does not report counts as off. Reduced
  // transparency comes from the flags alone.
  Appearance a = flags;
  a.dark = a.dark || portal.dark.value_or(false);
  a.increasedContrast = a.increasedContrast || portal.increasedContrast.value_or(false);
  a.reduceMotion = a.reduceMotion || portal.reduceMotion.value_or(false);
  return a;
}

DrawnAreas drawRoot(cairo_t* cr, const View& root, Size size, double scale, const Environment& env, Stage* stage,
                    const ScrollOffsets* scrolled) {
  LayoutContext context;
  context.scrollAt(scrolled);
  Canvas canvas(cr, context, scale, stage);
  Environment shown = env;
  shown.visible = size;
  const Size s = context.size(root, Proposal::exactly(size), shown);
  // The root may choose a smaller size than offered and is then centred: 300 points wide in 400
  // starts at x = 50.
  canvas.draw(root, {(size.width - s.width) / 2, (size.height - s.height) / 2, s.width, s.height}, shown);
  return {canvas.linkAreas(), canvas.scrollAreas()};
}

std::optional<PreparedBackdrop> prepareBackdrop(BackdropScene::Kind kind, bool reduceMotion) {
  BackdropScene scene;
  scene.kind = kind;
  PreparedBackdrop prepared;
  prepared.clock = std::make_shared<double>(0);
  // The lambda holds its own reference to the clock, so a time later written through
  // prepared.clock reaches the view even after the struct has been moved.
  prepared.view = std::make_unique<BackdropView>(
      scene, true, [clock = prepared.clock] { return *clock; }, ShaderLibrary::compileInCurrentContext,
      MotionSettings{reduceMotion, false});
  if (!prepared.view->hasPipeline()) return std::nullopt;
  prepared.view->moveToWindow({true, true, 1});
  prepared.view->layout(8, 8);
  if (!prepared.view->draw(false)) return std::nullopt;
  prepared.view->readPixels();
  return prepared;
}

Still renderStill(const PreviewContent& content, const StillOptions& options, bool hasGL) {
  // The explicit GLReady picks the other overload; no prepared view is supplied, so the stage
  // builds its own.
  return renderStill(content, options, GLReady([hasGL] { return GLState{hasGL, std::nullopt}; }));
}

Still renderStill(const PreviewContent& content, const StillOptions& options, const GLReady& glReady) {
  const Environment env = environmentFor(options.appearance);
  Still still;
  still.preferred = preferredSize(content, env);
  // std::clamp would let NaN through, hence the finite check first. The clamped value also goes to
  // the stage, so that card and backdrop share one scale.
  const double scale = std::isfinite(options.scale) ? std::clamp(options.scale, 1.0, 4.0) : 1.0;
  const int width = static_cast<int>(std::lround(still.preferred.width * scale));
  const int height = static_cast<int>(std::lround(still.preferred.height * scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  StillOptions used = options;
  used.scale = scale;
  StillStage stage(used, still.preferred, glReady);
  drawRoot(cr, previewView(content, options.now), still.preferred, scale, env, &stage);
  cairo_destroy(cr);
  still.picture = pictureOf(surface);
  cairo_surface_destroy(surface);
  return still;
}

Picture pictureOf(cairo_surface_t* surface) {
  // Cairo may hold pending drawing; it must be flushed before the pixels are read directly.
  cairo_surface_flush(surface);
  Picture p;
  p.width = cairo_image_surface_get_width(surface);
  p.height = cairo_image_surface_get_height(surface);
  p.rgba.resize(static_cast<std::size_t>(p.width) * p.height * 4);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < p.height; ++y) {
    // Rows are stepped by the stride, which Cairo chooses and which need not equal width * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t px = row[x];
      const unsigned a = px >> 24;
      // Undoes Cairo's premultiplied alpha, rounding to nearest: 64 at alpha 128 gives (16320 +
      // 64) / 128 = 128. Alpha 0 gives 0 and avoids dividing by zero; the cap keeps a channel
      // larger than its alpha within a byte.
      auto channel = [a](unsigned premultiplied) {
        return static_cast<std::uint8_t>(a ? std::min(255u, (premultiplied * 255 + a / 2) / a) : 0);
      };
      std::uint8_t* out = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
      out[0] = channel((px >> 16) & 0xFF);
      out[1] = channel((px >> 8) & 0xFF);
      out[2] = channel(px & 0xFF);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return p;
}

// The caller owns the returned surface. If there are too few bytes for the size, it stays
// transparent, as Cairo created it.
cairo_surface_t* surfaceOf(const std::vector<std::uint8_t>& rgba, int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height));
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  if (rgba.size() >= static_cast<std::size_t>(width) * height * 4) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* in = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        // Alpha is forced to 255 whatever the input holds, so the colours need no premultiplying.
        row[x] = 0xFF000000u | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
      }
    }
  }
  // Tells Cairo that the pixels were changed behind its back, so that it drops anything cached
  // from them.
  cairo_surface_mark_dirty(surface);
  return surface;
}

}  // namespace sorvenix::preview
