// Text shaping keeps process-wide caches (Pango's font map, Cairo's font
// and glyph caches, fontconfig's configuration) for the life of the process.
#pragma once

namespace sorvenix::preview {

// Frees those caches, so that a leak checker sees what the program itself
// left; first waits (up to 2 seconds) until Pango's own threads let go of
// the font map. Requires: no layout context, canvas or Cairo surface is left, and no
// text is laid out afterwards.
void releaseFontCaches();

}  // namespace sorvenix::preview
