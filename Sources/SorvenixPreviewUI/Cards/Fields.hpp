// The fields of a content as a rounded card of rows, each with an optional
// symbol, a small label and a value or a set of tag chips.
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <vector>

namespace sorvenix::preview {

// One row per field, divided by lines, on card(22): the symbol in `tint`,
// the label, and the value in at most `lines` lines or the tags as chips
// (wrapping, and scrolling beyond 82 points of height).
View fields(const std::vector<PreviewContent::Field>& fields, Colour tint, int lines);

// The inset of the divider above a row: 52 points past a row's symbol,
// else 18.
double dividerInset(const PreviewContent::Field& field);

}  // namespace sorvenix::preview
