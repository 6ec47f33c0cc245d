// Text through Pango: the system font (Inter, else any sans-serif) or a
// serif one, weights from ultra-light to black, tracking, line spacing, a
// line limit with an ellipsis at the end, and shrinking down to a minimum
// scale before the text is cut.
//
// A text is as wide as its widest line (at most the width offered; without
// a width it does not wrap) and as tall as the lines that fit the height
// offered and its line limit, always at least one. Offered a width of 0 it
// is 0 wide and as tall as its unwrapped lines. Texts from pages are bounded:
// one is cut at 256 KiB, or at 4 KiB a line when it has a line limit, and
// laid out only as far as the environment's visible size can show (as many
// lines as its height holds at the font's size, of as many characters as
// its width holds at a fifth of that size each).
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoLayout PangoLayout;

namespace sorvenix::preview {

enum class Weight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
// `symbols` is the icon font that stands in for the platform's symbol images.
enum class Design { standard, serif, rounded, monospaced, symbols };

struct Font {
  double size = 13;
  Weight weight = Weight::regular;
  Design design = Design::standard;
  bool monospacedDigits = false;
};

struct TextStyle {
  Font font;
  std::optional<Style> colour;    // the inherited foreground when absent
  double tracking = 0;            // extra points between letters
  double lineSpacing = 0;         // extra points between lines
  std::optional<int> lineLimit;   // most lines shown
  double minimumScaleFactor = 1;  // how far the font may shrink before cutting
  bool strikethrough = false;
  std::optional<Style> strikethroughColour;
  std::optional<HAlign> alignment;  // lines' alignment; the environment's when absent
};

// A link run of a text: bytes [begin, end) of its content open `url`.
struct TextLink {
  std::size_t begin = 0, end = 0;
  std::string url;
  bool operator==(const TextLink&) const = default;
};

// The system font at `size` and `weight` in `colour` (the inherited
// foreground when absent), nothing else set.
TextStyle styled(double size, Weight weight, std::optional<Style> colour = std::nullopt);

// Text shown verbatim (no markup). Ill-formed UTF-8 is repaired.
View text(std::string content, TextStyle style);

// Text whose link runs are drawn in `linkColour` and noted on the canvas
// as link areas. Requires: content is valid UTF-8 and the runs lie on
// character boundaries within it, in order.
View text(std::string content, TextStyle style, std::vector<TextLink> links, Colour linkColour);

// The width of `content` set in one line in `font` (for column widths).
double measureLine(LayoutContext& context, const std::string& content, const Font& font);

// The width of the widest of `lines`, each set in one line in `font`: one
// layout for many lines, so that a column over thousands of rows costs a
// fraction of a layout per row. Stops early once a line is `enough` wide
// (a column's maximum). 0 without lines.
double widestLine(LayoutContext& context, const std::vector<std::string_view>& lines, const Font& font,
                  double enough = std::numeric_limits<double>::infinity());

// Family names, most wanted first.
const char* familyFor(Design design);

}  // namespace sorvenix::preview
