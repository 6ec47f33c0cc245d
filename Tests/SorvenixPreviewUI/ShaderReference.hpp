// The backdrop formulas computed on the CPU in 32-bit floats, step by step
// as the shaders are described, for comparison with what the GL shaders draw.
// Positions are given as pixel column and row counted from the top-left.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Backdrop/Uniforms.hpp"

#include <array>

namespace sorvenix::preview::reference {

using Colour = std::array<float, 3>;

// The colour (before the 8-bit store) of pixel (column, row) for `u`, whose
// size is the drawable's.
Colour pixel(BackdropScene::Kind kind, const Uniforms& u, int column, int row);

float hash11(float n);
float hash21(float x, float y);

}  // namespace sorvenix::preview::reference
