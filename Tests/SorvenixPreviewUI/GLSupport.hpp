// One headless GL context for the whole test program (made on first use, on
// the test thread), and where pictures for people to look at are kept.
#pragma once

#include "SorvenixPreviewUI/Backdrop/HeadlessGL.hpp"
#include "SorvenixPreviewUI/Output/Picture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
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

// Keeps `picture` as <build>/pictures/<name>.png and returns the path.
inline std::string keepPicture(const Picture& picture, const std::string& name) {
  std::filesystem::create_directories(SORVENIX_PICTURE_FOLDER);
  const std::string path = std::string(SORVENIX_PICTURE_FOLDER) + "/" + name + ".png";
  std::string error;
  EXPECT_TRUE(writePng(picture, path, error)) << error;
  return path;
}

}  // namespace sorvenix::preview::testing
