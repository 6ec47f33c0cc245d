// Padding, frames and the layout-priority and baseline modifiers.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <functional>
#include <optional>

namespace sorvenix::preview {

// Offers the child the proposal less the insets (never below 0) and is the
// child's size plus the insets. Negative insets pull neighbours closer.
View padding(View child, EdgeInsets insets);
View padding(View child, double all);

// A fixed frame: each given length is the frame's, offered to the child as
// is; an absent one is the child's own. The child sits at `alignment`.
View frame(View child, std::optional<double> width, std::optional<double> height,
           Alignment alignment = Alignment::center());

// A flexible frame. Per axis, an absent proposal is replaced by the ideal
// length; the child is offered the proposal clamped into [min, max]; the
// frame is the child's length pulled toward the proposal by min and max:
// with a maximum of infinity it fills what it is offered, with a minimum it
// is never shorter.
struct FlexibleFrame {
  std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
  std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
  Alignment alignment = Alignment::center();
};
View frame(View child, const FlexibleFrame& spec);

View layoutPriority(View child, double priority);

// Offers the child no length along the fixed axes, so that it takes its
// ideal size there (text does not wrap horizontally).
View fixedSize(View child, bool horizontal, bool vertical);

// Places the child's first-text baseline at fn(height of the child) from its
// top, for views without text that line up with text.
View firstBaselineGuide(View child, std::function<double(Size)> fn);

}  // namespace sorvenix::preview
