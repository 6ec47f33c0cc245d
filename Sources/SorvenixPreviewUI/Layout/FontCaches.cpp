#include "SorvenixPreviewUI/Layout/FontCaches.hpp"

#include <pango/pangocairo.h>

#include <chrono>
#include <thread>

namespace sorvenix::preview {

void releaseFontCaches() {
  // Pango's own threads hold the font map for a moment after a first
  // layout; freed under them, its fonts would outlive Cairo's caches.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (g_atomic_int_get(&G_OBJECT(map)->ref_count) > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  pango_cairo_font_map_set_default(nullptr);
}

}  // namespace sorvenix::preview
