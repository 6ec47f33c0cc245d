/*
 * Walks the noted areas backwards, so inner scroll views are tried before outer ones.
 */
#include "SorvenixPreviewUI/Output/ScrollWheel.hpp"

#include <algorithm>

namespace sorvenix::preview {

bool scrollUnder(const std::vector<ScrollArea>& areas, ScrollOffsets& offsets, double x, double y, double scale,
                 double lines) {
  for (auto area = areas.rbegin(); area != areas.rend(); ++area) {
    const Rect& a = area->area;
    if (x * scale < a.x || x * scale > a.x + a.width || y * scale < a.y || y * scale > a.y + a.height) continue;
    // With offset 100, one line up gives 60; with offset 20 it stops at 0. An unchanged offset
    // passes the turn outward.
    const double to = std::clamp(area->offset - lines * kPointsPerWheelLine, 0.0, area->maxOffset);
    if (to == area->offset) continue;
    offsets[area->view] = to;
    return true;
  }
  return false;
}

}  // namespace sorvenix::preview
