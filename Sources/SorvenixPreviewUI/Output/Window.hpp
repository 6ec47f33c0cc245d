// The show command: the preview in a window (SDL2 with an OpenGL ES 3
// context), its backdrop animated and paced as the backdrop view decides.
#pragma once

#include "SorvenixPreviewUI/Output/StillRender.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

namespace sorvenix::preview {

// Shows `content` until the window is closed (or the process is asked to
// quit); options.scale, time and pointer are the window's own. Returns the
// program's exit status.
int runShow(const PreviewContent& content, const StillOptions& options);

}  // namespace sorvenix::preview
