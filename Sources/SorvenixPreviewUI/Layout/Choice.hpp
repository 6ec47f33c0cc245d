// Views that decide by the space they get: the first alternative that fits,
// a scrolling clip, and a reader that hands the offered size to its content.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <functional>

namespace sorvenix::preview {

// The first alternative whose ideal length along `axis` (asked with the
// proposal across it) fits the proposal along it, else the last. Without a
// proposal along the axis the first always fits.
View firstThatFits(Axis axis, Views alternatives);

// A vertical scroll view: takes the space offered (the content's size where
// none is offered), offers its content the width and no height, and shows
// it clipped, scrolled as far as the pass's scroll offsets say
// (LayoutContext::scrollAt; at its top without them, as in still pictures),
// never past the content's end. The content shows down to the view's height
// below that point (Environment::visible), and the canvas notes the view's
// area for the window to scroll. No indicators are drawn.
View verticalScroll(View content);

// Takes all the space offered (10 points where none is) and builds its
// content for that size, placed at its top-leading corner.
View geometryReader(std::function<View(Size)> content);

}  // namespace sorvenix::preview
