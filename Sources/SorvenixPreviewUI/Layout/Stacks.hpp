// Stacks, spacers and dividers.
//
// A stack offers its children the space left after spacing, the highest
// layout priority first and, within a priority, the least flexible child
// first (a child's flexibility is how much its length changes between a
// proposal of 0 and one of infinity), each child an equal share of what
// remains; children of lower priority are kept their minimum. Spacers come
// last within their priority and get only what the others leave. Without a
// proposal along its axis a stack is the sum of its children's ideal
// lengths. Across the axis every child gets the stack's own proposal, and
// the stack is as thick as its thickest child, or, aligned on first-text
// baselines, as the span of its children lined up on their baselines.
//
// Only the children that can show are laid out: where the environment's
// visible length along the axis is finite, the stack stops at the first
// child that would start beyond it even were every child before it given
// its least length, and lays out the children before it as if they were
// all it had. Each child is laid out with the visible length less where it
// starts at the least. So the stack is exact where all of it can show, and
// longer than the visible length where it is cut.
#pragma once

#include "SorvenixPreviewUI/Layout/Children.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"

namespace sorvenix::preview {

View vstack(HAlign alignment, double spacing, Views children);
View hstack(VAlign alignment, double spacing, Views children);
// The same over children made as the layout reaches them (Children.hpp).
View vstack(HAlign alignment, double spacing, Children children);
View hstack(VAlign alignment, double spacing, Children children);
View zstack(Alignment alignment, Views children);

// Takes every length its stack offers along the stack's axis, at least
// minLength; nothing across it.
View spacer(double minLength = 8);

// A 1-point line across the stack's axis (a horizontal rule in a vertical
// stack), in the separator colour of the scheme.
View divider();

}  // namespace sorvenix::preview
