/*
 * Blurs Cairo image surfaces by running a box average three times over rows and columns. One entry
 * point works on the caller's own pixels; the other shrinks the picture to half size, blurs that
 * and stretches it back, so the passes touch about a quarter of the pixels. The passes rewrite the
 * pixel bytes directly, so Cairo has to be flushed before and told of the change after.
 */
#include "SorvenixPreviewUI/Layout/Blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace sorvenix::preview {

namespace {

// One box pass of half-width r along rows (step 1 pixel) or columns.
void boxPass(std::uint8_t* data, int width, int height, int stride, int channels, int r, bool alongRows) {
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  const int step = alongRows ? channels : stride;
  // Holds a copy of the line being averaged: base is overwritten from its start while later
  // windows still need the original values behind them.
  std::vector<std::uint8_t> line(static_cast<std::size_t>(length) * channels);
  const int window = 2 * r + 1;
  for (int l = 0; l < lines; ++l) {
    std::uint8_t* base = data + (alongRows ? static_cast<std::ptrdiff_t>(l) * stride : l * channels);
    for (int i = 0; i < length; ++i) {
      for (int c = 0; c < channels; ++c) line[static_cast<std::size_t>(i) * channels + c] = base[i * step + c];
    }
    for (int c = 0; c < channels; ++c) {
      // Edges repeat the border pixel, so a frame's edges do not darken.
      auto at = [&](int i) { return line[static_cast<std::size_t>(std::clamp(i, 0, length - 1)) * channels + c]; };
      int sum = 0;
      // The full sum for pixel 0; from there it is only updated, so the cost per pixel does not
      // grow with r.
      for (int i = -r; i <= r; ++i) sum += at(i);
      for (int i = 0; i < length; ++i) {
        // Adding half the window rounds to nearest: r = 1 and a sum of 11 give (11 + 1) / 3 = 4
        // rather than 3.
        base[i * step + c] = static_cast<std::uint8_t>((sum + window / 2) / window);
        sum += at(i + r + 1) - at(i - r);
      }
    }
  }
}

void blurData(std::uint8_t* data, int width, int height, int stride, int channels, double sigma) {
  if (sigma < 0.5 || width <= 0 || height <= 0) return;
  // Three boxes of width w approximate a Gaussian of deviation sigma when
  // w = sqrt(4 sigma^2 + 1).
  const int w = std::max(1, static_cast<int>(std::lround(std::sqrt(4 * sigma * sigma + 1))));
  // The window must be odd to be centred: a deviation of 4 gives w = 8 and r = 4, so 9 pixels are
  // averaged.
  const int r = std::max(1, w / 2);
  for (int pass = 0; pass < 3; ++pass) {
    boxPass(data, width, height, stride, channels, r, true);
    boxPass(data, width, height, stride, channels, r, false);
  }
}

int channelsOf(cairo_format_t format) {
  switch (format) {
    case CAIRO_FORMAT_A8:
      return 1;
    case CAIRO_FORMAT_ARGB32:
    case CAIRO_FORMAT_RGB24:
      return 4;
    default:
      // Zero makes blurInPlace return without touching the surface.
      return 0;
  }
}

}  // namespace

void blurInPlace(cairo_surface_t* image, double radiusPixels) {
  if (cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const int channels = channelsOf(cairo_image_surface_get_format(image));
  if (!channels) return;
  cairo_surface_flush(image);
  blurData(cairo_image_surface_get_data(image), cairo_image_surface_get_width(image),
           cairo_image_surface_get_height(image), cairo_image_surface_get_stride(image), channels, radiusPixels / 2);
  cairo_surface_mark_dirty(image);
}

cairo_surface_t* blurredCopy(cairo_surface_t* source, double radiusPixels) {
  if (cairo_surface_get_type(source) != CAIRO_SURFACE_TYPE_IMAGE) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  }
  cairo_surface_flush(source);
  const int width = cairo_image_surface_get_width(source);
  const int height = cairo_image_surface_get_height(source);
  const int halfW = std::max(1, width / 2), halfH = std::max(1, height / 2);
  cairo_surface_t* half = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, halfW, halfH);
  cairo_t* cr = cairo_create(half);
  cairo_scale(cr, static_cast<double>(halfW) / width, static_cast<double>(halfH) / height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  // One pixel here spans two of the source, so half the radius gives the same blur once enlarged.
  // Below a radius of 2 only the resampling softens the picture.
  blurInPlace(half, radiusPixels / 2);

  cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr = cairo_create(full);
  cairo_scale(cr, static_cast<double>(width) / halfW, static_cast<double>(height) / halfH);
  cairo_set_source_surface(cr, half, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  // Without padding, samples at the border would mix with the transparency outside and the edges
  // would fade.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(half);
  return full;
}

}  // namespace sorvenix::preview
