// The show command: the preview in a window (SDL2 with an OpenGL ES 3
// context), its backdrop animated and paced as the backdrop view decides.
#pragma once

#include "SorvenixPreviewUI/Preview/Command.hpp"

namespace sorvenix::preview {

// Runs until the window is closed (or the process is asked to quit).
// Returns the program's exit status.
int runShow(const Command& command);

}  // namespace sorvenix::preview
