// Gaussian-like blurs (three box passes) for the glass surfaces and shadows.
// Pure functions over Cairo image surfaces.
#pragma once

#include <cairo.h>

namespace sorvenix::preview {

// A new ARGB32 image surface of the same pixel size as `source` holding its
// content blurred with a deviation of about radiusPixels / 2 (worked at half
// resolution). The caller destroys it. A source that is not an image
// surface gives a transparent surface of size 1 x 1.
cairo_surface_t* blurredCopy(cairo_surface_t* source, double radiusPixels);

// Blurs an A8 or ARGB32 image surface in place, deviation about
// radiusPixels / 2.
void blurInPlace(cairo_surface_t* image, double radiusPixels);

}  // namespace sorvenix::preview
