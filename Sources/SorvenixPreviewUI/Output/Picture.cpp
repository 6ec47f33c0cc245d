/*
 * Validates the buffer, then streams it through libpng's simplified write API, reporting failure
 * from opening, encoding or closing.
 */
#include "SorvenixPreviewUI/Output/Picture.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace sorvenix::preview {

bool writePng(const Picture& picture, const std::string& path, std::string& error) {
  // libpng gets only a pointer and a stride, so a short buffer would be read past its end. For
  // example, 10 x 5 pixels need exactly 200 bytes.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * picture.height * 4) {
    error = "the picture is empty";
    return false;
  }
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!file) {
    // The message is built before close, which could overwrite errno.
    error = path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGBA;
  // Pictures are written once and looked at; the default compression costs
  // more time than a preview has and saves a little space.
  image.flags = PNG_IMAGE_FLAG_FAST;
  const bool written = png_image_write_to_stdio(&image, file, 0, picture.rgba.data(), picture.width * 4, nullptr) != 0;
  // fclose flushes buffered bytes, so a full disk may show only here. It runs even after a failed
  // write, to release the descriptor.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = path + ": " + (written ? std::string(std::strerror(errno)) : std::string(image.message));
    return false;
  }
  return true;
}

}  // namespace sorvenix::preview
