// The four preview cards, each a page over its backdrop: the generic and
// event cards over silk in the item's colour, the note card on paper, the
// weather card white on a shaded sky of its weather code. Views are built
// from the content once; the builders read the accent colour and, for the
// event card, the clock and the system's time zone.
#pragma once

#include "SorvenixPreviewUI/Cards/Tint.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <optional>

namespace sorvenix::preview {

View genericView(const PreviewContent& content);
View weatherView(const PreviewContent& content, const PreviewLook::Weather& weather);
// `now`: the instant in seconds since 1970 that the relative time counts
// from; the clock's when absent.
View eventView(const PreviewContent& content, const PreviewLook::Event& event,
               std::optional<double> now = std::nullopt);
View noteView(const PreviewContent& content, const PreviewLook::Note& note, Rgb3 tint);

// The colour of an item on the generic and event cards: the look's tint,
// else the accent colour.
Rgb3 itemColour(const PreviewContent& content);

}  // namespace sorvenix::preview
