// What a card is drawn on: the moving backdrop of its page, the pointer and
// the hover state of tilting views. The still renderer and the window each
// provide one; the card views ask it while they draw.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Layout/Geometry.hpp"

#include <cairo.h>

#include <array>
#include <optional>

namespace sorvenix::preview {

struct Point {
  double x = 0, y = 0;
};

class Stage {
 public:
  virtual ~Stage() = default;

  // The current frame of `scene` behind a page of `size` points, as an
  // image surface that is stretched over the page; nullptr when no backdrop
  // can be drawn (the page shows the scene's placeholder colour). Owned by
  // the stage, valid until the next call.
  virtual cairo_surface_t* backdropFrame(const BackdropScene& scene, Size size, bool dark) = 0;

  // Where the pointer is over the window, in points; nullopt when it is not.
  virtual std::optional<Point> pointer() const = 0;

  // The tilt of the view `id` now, given where the pointer puts it
  // (`target`, each component -1...1, zero when the pointer is not over it).
  // A still picture answers the target itself; a window eases toward it.
  virtual std::array<double, 2> tilt(const void* id, std::array<double, 2> target) = 0;
};

}  // namespace sorvenix::preview
