// The body of a card: the content's blocks one under the other (text with
// its links, headings, lists with their marks, notes).
#pragma once

#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <string>
#include <vector>

namespace sorvenix::preview {

// Blocks 12 points apart, filling the width offered, their text at `size`
// points; `tint` colours ticked checklist marks. Text blocks and list items
// find their links; headings and notes are shown verbatim.
View blocks(const std::vector<PreviewContent::Block>& blocks, double size, Colour tint);

// The text of a note block: verbatim, 12 points, in the secondary style.
View noteText(const std::string& words);

}  // namespace sorvenix::preview
