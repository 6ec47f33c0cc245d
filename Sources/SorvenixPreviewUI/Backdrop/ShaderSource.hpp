// The backdrop shaders as GLSL ES 3.00 text: one vertex stage that covers the
// view with a single triangle and three fragment stages (sky, silk, paper)
// that compute each pixel from its position, the clock and the uniform block.
// The fragment stages share their helpers; one text is compiled per kind with
// a line defining the kind's name in front of the shared part.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"

#include <string>

namespace sorvenix::preview::shaders {

// The vertex stage `backdrop_vertex`.
const std::string& vertexSource();

// The fragment stage named "<kind>_fragment", complete with its version line.
std::string fragmentSource(BackdropScene::Kind kind);

}  // namespace sorvenix::preview::shaders
