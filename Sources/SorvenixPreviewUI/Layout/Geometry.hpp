// Sizes, proposals and alignments of the card layout, in points, with y
// growing downward as on the screen.
#pragma once

#include <optional>

namespace sorvenix::preview {

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  Size size() const { return {width, height}; }
  bool operator==(const Rect&) const = default;
};

// What a parent offers a child: per axis a length, infinity ("as much as you
// like") or nothing ("your ideal size").
struct Proposal {
  std::optional<double> width;
  std::optional<double> height;
  bool operator==(const Proposal&) const = default;

  static Proposal unspecified() { return {}; }
  static Proposal exactly(Size s) { return {s.width, s.height}; }
};

enum class Axis { horizontal, vertical };

struct EdgeInsets {
  double top = 0, leading = 0, bottom = 0, trailing = 0;
  static EdgeInsets all(double v) { return {v, v, v, v}; }
  static EdgeInsets horizontal(double v) { return {0, v, 0, v}; }
  static EdgeInsets vertical(double v) { return {v, 0, v, 0}; }
};

enum class HAlign { leading, center, trailing };
enum class VAlign { top, center, bottom, firstTextBaseline };

struct Alignment {
  HAlign horizontal = HAlign::center;
  VAlign vertical = VAlign::center;

  static constexpr Alignment center() { return {HAlign::center, VAlign::center}; }
  static constexpr Alignment top() { return {HAlign::center, VAlign::top}; }
  static constexpr Alignment bottom() { return {HAlign::center, VAlign::bottom}; }
  static constexpr Alignment leading() { return {HAlign::leading, VAlign::center}; }
  static constexpr Alignment trailing() { return {HAlign::trailing, VAlign::center}; }
  static constexpr Alignment topLeading() { return {HAlign::leading, VAlign::top}; }
};

// Where a child of length `child` sits inside `space` along one axis.
inline double alignOffset(HAlign a, double space, double child) {
  switch (a) {
    case HAlign::leading:
      return 0;
    case HAlign::center:
      return (space - child) / 2;
    case HAlign::trailing:
      return space - child;
  }
  return 0;
}

// The vertical counterpart; a baseline alignment falls back to the top where
// no baselines are compared.
inline double alignOffset(VAlign a, double space, double child) {
  switch (a) {
    case VAlign::top:
    case VAlign::firstTextBaseline:
      return 0;
    case VAlign::center:
      return (space - child) / 2;
    case VAlign::bottom:
      return space - child;
  }
  return 0;
}

}  // namespace sorvenix::preview
