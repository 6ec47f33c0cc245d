// The silk backdrop of the generic and event cards in the item's colour.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Cards/Tint.hpp"

namespace sorvenix::preview {

// Silk with a = 0, b = (0, 0, 0, 0.3) (its phase) and the tint.
inline BackdropScene silkScene(Rgb3 tint) {
  BackdropScene scene;
  scene.kind = BackdropScene::Kind::silk;
  scene.a = {0, 0, 0, 0};
  scene.b = {0, 0, 0, 0.3f};
  scene.tint = tint;
  return scene;
}

}  // namespace sorvenix::preview
