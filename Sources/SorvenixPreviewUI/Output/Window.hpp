// The show command: the preview in a window (SDL2 with an OpenGL ES 3
// context), its backdrop animated and paced as the backdrop view decides.
#pragma once

#include "SorvenixPreviewUI/Output/StillRender.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

namespace sorvenix::preview {

// Shows `content` until the window is closed or the process gets SIGINT
// (Ctrl-C), SIGTERM or SIGHUP; options.scale, time and pointer are the
// window's own. Returns the program's exit status.
// Requires: blockQuitSignals() was called before the process started any
// thread.
int runShow(const PreviewContent& content, const StillOptions& options);

// Blocks the quit signals in the calling thread (and so in the threads it
// starts later), SIGINT after setting it to its default action: a shell
// starts a background job with SIGINT ignored, and an ignored signal is
// dropped before any thread can take it (a SIGHUP that nohup ignores stays
// ignored). runShow takes them on a thread of its own and quits as a closed
// window does.
void blockQuitSignals();

}  // namespace sorvenix::preview
