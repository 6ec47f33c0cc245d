// A wrapping layout: children left to right, each line left-aligned and its
// children aligned at their tops, a new line when the next child would pass
// the width. The first child of a line stays there however wide it is. A
// line that would start below the environment's visible height is not laid
// out, nor any after it; on a line without end (no width offered) neither
// is a child that would start right of the visible width.
#pragma once

#include "SorvenixPreviewUI/Layout/Children.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"

#include <vector>

namespace sorvenix::preview {

struct FlowPlacement {
  // The widest line by the lines' total height; where children were left
  // out, reaching to where the first of them would start.
  Size size;
  std::vector<Rect> frames;  // per child laid out, in order: its top-left point and size
};

// Places `children` on lines of `width` (infinity: one line), `spacing`
// between neighbours and between lines; each child is asked for its size
// with the width and no height.
FlowPlacement placeFlow(const Children& children, double width, double spacing, LayoutContext& context,
                        const Environment& env);

// Sized by placeFlow at the offered width (infinity when none is offered);
// placed at the width it is given.
View flow(double spacing, Views children);
View flow(double spacing, Children children);

}  // namespace sorvenix::preview
