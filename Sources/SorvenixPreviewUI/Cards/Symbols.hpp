// Symbol images by the platform's symbol names, drawn with glyphs of the
// Material Design Icons font (Debian's fonts-materialdesignicons-webfont).
// The table covers the names the plug-ins put on their pages (field rows,
// reminders, notes, weather); a name it does not know draws nothing.
#pragma once

#include "SorvenixPreviewUI/Layout/TextLayout.hpp"

#include <optional>
#include <string_view>

namespace sorvenix::preview {

struct SymbolGlyph {
  char32_t codePoint;
  // The colour of the symbol in multicolour rendering; the foreground when
  // absent.
  std::optional<Colour> multicolour;
};

// The glyph for `name`; a name ending in ".fill" that has no glyph of its
// own takes the one of the name without it. nullopt for unknown names.
std::optional<SymbolGlyph> symbolGlyph(std::string_view name);

// The symbol at `font`'s size (its weight and design are not used), in
// `colour` (the inherited foreground when absent) or, when `multicolour`,
// in the symbol's own colour where it has one. nullptr for unknown names.
View symbol(std::string_view name, Font font, std::optional<Style> colour = std::nullopt, bool multicolour = false);

}  // namespace sorvenix::preview
