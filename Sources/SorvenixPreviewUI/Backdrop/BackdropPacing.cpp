/*
 * Stateless arithmetic for drawing a backdrop: frame pacing, drawable scale and pixel size, and
 * pointer easing, where the caller keeps the pointer between steps.
 */
#include "SorvenixPreviewUI/Backdrop/BackdropPacing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvenix::preview {

Pacing pace(BackdropScene::Kind kind, bool hidden, bool reduceMotion, bool lowPower) {
  Pacing p;
  p.onDemand = kind == BackdropScene::Kind::paper || reduceMotion;
  p.framesPerSecond = lowPower ? 15 : 30;
  // On-demand scenes count as paused even while visible.
  p.paused = p.onDemand || hidden;
  return p;
}

double drawableScale(BackdropScene::Kind kind, bool hasWindow, double backingScale) {
  if (kind != BackdropScene::Kind::paper) return 1;
  if (!hasWindow) return 2;
  return std::isfinite(backingScale) && backingScale > 0 ? backingScale : 1;
}

PixelSize drawableSize(double widthPoints, double heightPoints, double scale) {
  auto side = [scale](double points) {
    double pixels = points * scale;
    // Must precede the cast, since converting NaN or infinity to int is undefined; 0.4 points at
    // scale 2 gives 0.8, hence 1.
    if (!std::isfinite(pixels) || pixels < 1) return 1;
    // A drawable larger than any GL implementation allows is clamped; the
    // layer stretches it like any other.
    pixels = std::min(std::round(pixels), 16384.0);
    return static_cast<int>(pixels);
  };
  return {side(widthPoints), side(heightPoints)};
}

std::array<float, 2> stepPointer(std::array<float, 2> pointer, std::array<float, 2> target) {
  // Each call covers 8% of the remaining distance: from 0 towards 1, 0.08 and then 0.1536.
  return {pointer[0] + (target[0] - pointer[0]) * 0.08f, pointer[1] + (target[1] - pointer[1]) * 0.08f};
}

bool pointerTarget(double x, double y, double width, double height, std::array<float, 2>& target) {
  // Written negated so that NaN fails too; target is then left untouched.
  if (!(width > 0) || !(height > 0)) return false;
  target = {static_cast<float>(x / width * 2 - 1), static_cast<float>(y / height * 2 - 1)};
  return true;
}

}  // namespace sorvenix::preview
