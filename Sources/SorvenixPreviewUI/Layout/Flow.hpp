// A wrapping layout: children left to right, each line left-aligned and its
// children aligned at their tops, a new line when the next child would pass
// the width. The first child of a line stays there however wide it is.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <vector>

namespace sorvenix::preview {

struct FlowPlacement {
  Size size;                  // the widest line by the lines' total height
  std::vector<Rect> frames;   // per child: its top-left point and size
};

// Places `children` on lines of `width` (infinity: one line), `spacing`
// between neighbours and between lines; each child is asked for its size
// with the width and no height.
FlowPlacement placeFlow(const Views& children, double width, double spacing, LayoutContext& context,
                        const Environment& env);

// Sized by placeFlow at the offered width (infinity when none is offered);
// placed at the width it is given.
View flow(double spacing, Views children);

}  // namespace sorvenix::preview
