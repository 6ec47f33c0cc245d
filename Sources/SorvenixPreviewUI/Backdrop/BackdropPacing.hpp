// The backdrop view's small decisions, as pure functions: how often it draws,
// how large its drawable is, and how its pointer moves.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"

#include <array>

namespace sorvenix::preview {

struct Pacing {
  int framesPerSecond = 30;  // the frame timer's rate while it runs
  bool onDemand = false;     // draws only when asked (paper, Reduce Motion)
  bool paused = false;       // the frame timer is stopped
  bool operator==(const Pacing&) const = default;
};

// hidden: no window, or the window is not visible (covered or minimised).
Pacing pace(BackdropScene::Kind kind, bool hidden, bool reduceMotion, bool lowPower);

struct PixelSize {
  int width = 1, height = 1;
  bool operator==(const PixelSize&) const = default;
};

// Sky and silk draw one pixel per point (the window stretches them); paper
// draws at the window's backing scale (2 without a window) so its grain is
// sharp. Each side is at least 1 pixel, halves rounded away from zero.
// Non-finite or negative bounds count as 0.
double drawableScale(BackdropScene::Kind kind, bool hasWindow, double backingScale);
PixelSize drawableSize(double widthPoints, double heightPoints, double scale);

// The eased pointer after one drawn frame: 8 % of the way to the target.
std::array<float, 2> stepPointer(std::array<float, 2> pointer, std::array<float, 2> target);

// Where a pointer at (x, y) in view points (y up) aims, in -1...1 on both
// axes; nullopt-like: returns false when the view has no area.
bool pointerTarget(double x, double y, double width, double height, std::array<float, 2>& target);

}  // namespace sorvenix::preview
