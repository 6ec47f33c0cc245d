// The pieces that frame a preview card: the page it stands on, its rounded
// surface, the hover tilt, the height-capping layout and the measuring flag.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"

#include <array>
#include <functional>

namespace sorvenix::preview {

// Sets the environment value `measuring` for the subtree: true only while
// the preferred height of a preview is measured.
View measuring(View child, bool value);

// `whileMeasuring` in a measuring pass, else `otherwise`.
View measuringSwitch(View whileMeasuring, View otherwise);

// The full-window stage of a card: the moving backdrop of `scene`, when
// `shaded` a darkening shade (black 16 % at the top, clear, black 22 % at
// the bottom), and the content, in a vertical scroll view without
// indicators when `scrolls`. While measuring, the content alone.
View page(const BackdropScene& scene, bool shaded, bool scrolls, const std::function<View()>& content);

// The rounded surface under a block of content (no padding, shadow or clip
// of its own). With Reduce Transparency an opaque grey (white level 0.97,
// 0.14 in the dark scheme); otherwise glass; with increased contrast a
// 1-point border of the primary colour at 55 % inside the edge.
//
// The glass is an approximation of the platform's material: the page behind
// the shape, blurred over about 20 points, under a veil (white 30 % in
// light, 8 % in dark) and a thin highlight along the edge that fades from
// the top down.
View card(View content, double radius);

// The surface colour of a card with Reduce Transparency.
Colour plainSurface(ColorScheme scheme);

// A hover effect that tilts the view toward the pointer by up to `degrees`:
// takes all the space offered and puts the content at its top-leading
// corner. Drawn as the orthographic view of the turned plane (Cairo has no
// perspective), so a tilt narrows the view by the cosine of its angles.
View tilt(View content, double degrees);

// The two rotation angles, in degrees, for a pointer at `at` (-1...1 left to
// right, top to bottom): about the horizontal axis -(at.y * degrees), about
// the vertical axis at.x * degrees.
std::array<double, 2> tiltAngles(std::array<double, 2> at, double degrees);

// Lets its first child take its ideal height up to `height`: the child is
// asked with the proposal's width and no height; the layout is the
// proposal's width (the child's where none) by the lesser of the cap and the
// child's height, and the child is placed at its top-leading corner in
// exactly that size. Further children are ignored.
View capped(double height, Views children);

}  // namespace sorvenix::preview
