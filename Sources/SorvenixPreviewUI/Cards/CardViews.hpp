// The four preview cards, each a page over its backdrop: the generic and
// event cards over silk in the item's colour, the note card on paper, the
// weather card white on a shaded sky of its weather code. Each shows the
// content's title, subtitle (where the card has one) and the text of its
// blocks.
#pragma once

#include "SorvenixPreviewUI/Cards/Tint.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

namespace sorvenix::preview {

View genericView(const PreviewContent& content);
View weatherView(const PreviewContent& content, const PreviewContent::Look::Weather& weather);
View eventView(const PreviewContent& content, const PreviewContent::Look::Event& event);
View noteView(const PreviewContent& content, const PreviewContent::Look::Note& note, Rgb3 tint);

}  // namespace sorvenix::preview
