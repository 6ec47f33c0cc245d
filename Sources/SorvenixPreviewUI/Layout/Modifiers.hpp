// Modifiers that decorate one child without changing its size: layers
// behind and in front, opacity, shadow, clipping, offset, and changes of the
// environment of a subtree.
#pragma once

#include "SorvenixPreviewUI/Layout/Shapes.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"

#include <functional>

namespace sorvenix::preview {

// `layer` is offered exactly the child's size and drawn behind (background)
// or in front (overlay) of it, aligned in the child's frame.
View background(View child, View layer, Alignment alignment = Alignment::center());
View overlay(View child, View layer, Alignment alignment = Alignment::center());

// The child drawn at `alpha`, through a group that reaches 32 points past
// its frame on every side: what it draws farther out is cut.
View opacity(View child, double alpha);

// A blurred copy of the child's silhouette in `colour`, moved by (x, y),
// under the child. radius is about twice the blur's deviation.
View shadow(View child, Colour colour, double radius, double x, double y);

View clip(View child, Shape shape);
// Drawn moved by (x, y); its place in the layout does not move.
View offset(View child, double x, double y);

View environment(View child, std::function<void(Environment&)> change);
View foreground(View child, Colour colour);
View colorScheme(View child, ColorScheme scheme);

}  // namespace sorvenix::preview
