// One headless GL context for the whole test program (made on first use, on
// the test thread), where pictures for people to look at are kept, and how
// pictures are read back.
#pragma once

#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"
#include "SorvenixPreviewUI/Output/Picture.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sorvenix::preview::testing {

inline HeadlessGL* sharedGL() {
  static std::unique_ptr<HeadlessGL> gl = [] {
    std::string error;
    auto made = HeadlessGL::create(error);
    if (!made) ADD_FAILURE() << "no headless GL: " << error;
    return made;
  }();
  return gl.get();
}

// The picture in the PNG file at `path`; nullopt when it cannot be read.
inline std::optional<Picture> readPicture(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  image.format = PNG_FORMAT_RGBA;
  Picture p;
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr)) return std::nullopt;
  return p;
}

// Keeps `picture` as <build>/pictures/<name>.png and returns the path.
inline std::string keepPicture(const Picture& picture, const std::string& name) {
  std::filesystem::create_directories(SORVENIX_PICTURE_FOLDER);
  const std::string path = std::string(SORVENIX_PICTURE_FOLDER) + "/" + name + ".png";
  std::string error;
  EXPECT_TRUE(writePng(picture, path, error)) << error;
  return path;
}

}  // namespace sorvenix::preview::testing
