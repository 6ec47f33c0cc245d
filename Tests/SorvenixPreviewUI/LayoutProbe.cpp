#include "LayoutProbe.hpp"

namespace sorvenix::preview::testing {

std::vector<Rect> placeIn(const View& view, Size size, std::shared_ptr<Placed> placed, Environment env) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  LayoutContext context;
  Canvas canvas(cr, context, 1, nullptr);
  placed->frames.clear();
  canvas.draw(view, {0, 0, size.width, size.height}, env);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return placed->frames;
}

std::vector<DrawnText> textsDrawn(const View& view, Size size, Environment env) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  LayoutContext context;
  Canvas canvas(cr, context, 1, nullptr);
  std::vector<DrawnText> texts;
  canvas.watchTexts([&](const std::string& text, const Rect& frame) { texts.push_back({text, frame}); });
  canvas.draw(view, {0, 0, size.width, size.height}, env);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return texts;
}

}  // namespace sorvenix::preview::testing
