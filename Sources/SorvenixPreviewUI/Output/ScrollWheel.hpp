// What a turn of the mouse wheel scrolls: the innermost scroll view under
// the pointer that can still move the wheel's way, else the one around it.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <vector>

namespace sorvenix::preview {

// A line of the wheel moves the content by about three lines of text.
constexpr double kPointsPerWheelLine = 40;

// Scrolls by `lines` of the wheel (positive: up, toward the content's top)
// at (x, y) points of a window of `scale` pixels per point, among `areas`
// as the canvas noted them (outer ones before those inside them): sets the
// chosen view's offset in `offsets`, kept within 0 and its end. False when
// no view under the pointer could move.
bool scrollUnder(const std::vector<ScrollArea>& areas, ScrollOffsets& offsets, double x, double y, double scale,
                 double lines);

}  // namespace sorvenix::preview
