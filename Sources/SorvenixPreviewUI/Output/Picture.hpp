// An opaque or translucent picture in memory: 8-bit RGBA rows, top first,
// not premultiplied. What the backdrop reads back and what a still render
// writes as PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvenix::preview {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

  // Channel c (0 red ... 3 alpha) of pixel (x, y).
  std::uint8_t at(int x, int y, int c) const { return rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c]; }
};

// Writes the picture as a PNG file. Returns false with a message in `error`
// when the file cannot be written.
bool writePng(const Picture& picture, const std::string& path, std::string& error);

}  // namespace sorvenix::preview
