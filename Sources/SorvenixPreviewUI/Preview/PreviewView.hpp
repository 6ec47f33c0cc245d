// The root of a preview: which card shows a content, and how large the
// preview wants to be.
#pragma once

#include "SorvenixPreviewUI/Backdrop/BackdropScene.hpp"
#include "SorvenixPreviewUI/Layout/Environment.hpp"
#include "SorvenixPreviewUI/Layout/View.hpp"
#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <optional>

namespace sorvenix::preview {

enum class CardKind { generic, weather, event, note };

// No look: generic; a weather: weather (even with an event); else an event:
// event; else a note: note (tinted (1.0, 0.8, 0.16)); else generic.
CardKind chooseCard(const PreviewContent& content);

// The kind of backdrop the chosen card stands on: sky for weather, paper
// for notes, silk for the others.
BackdropScene::Kind backdropKind(const PreviewContent& content);

// The chosen card in a frame that fills the space offered; while measuring
// its height is the card's own. `now` (seconds since 1970) is the instant
// the event card counts from; the clock's when absent.
View previewView(const PreviewContent& content, std::optional<double> now = std::nullopt);

// The preferred size in points: 540 x 660 for an event look (not measured,
// tested before the weather); otherwise a width of 480 (weather), 580 (note)
// or 540, and the card's height measured at that width (offered 4000),
// rounded up to a whole point and clamped to 260...780. `env` gives the
// appearance the card is measured in.
Size preferredSize(const PreviewContent& content, const Environment& env = {});

// A measured height as the preview asks for it: rounded up, then clamped to
// 260...780 (a height that is not a number counts as the least).
double preferredHeight(double measured);

}  // namespace sorvenix::preview
