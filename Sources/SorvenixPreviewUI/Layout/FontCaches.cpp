#include "SorvenixPreviewUI/Layout/FontCaches.hpp"

#include <pango/pangocairo.h>

namespace sorvenix::preview {

void releaseFontCaches() {
  pango_cairo_font_map_set_default(nullptr);
}

}  // namespace sorvenix::preview
