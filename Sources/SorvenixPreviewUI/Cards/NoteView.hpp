// The pieces of the note card that follow from the content alone.
#pragma once

#include "SorvenixPreviewUI/Preview/PreviewContent.hpp"

#include <optional>
#include <string>

namespace sorvenix::preview {

// The date line beside the folder pill (`when`): the subtitle without a
// leading folder name and " · ", else the whole subtitle; nothing without a
// subtitle.
std::optional<std::string> noteDateLine(const PreviewContent& content, const PreviewLook::Note& note);

// The title's size: 30 points up to 36 characters, 21 from 37 on.
double noteTitleSize(const std::string& title);

}  // namespace sorvenix::preview
