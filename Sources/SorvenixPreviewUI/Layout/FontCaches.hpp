// Text shaping keeps process-wide caches (Pango's font map, Cairo's font
// and glyph caches, fontconfig's configuration) for the life of the process.
#pragma once

namespace sorvenix::preview {

// Drops Pango's default font map, so that a leak checker sees what the
// program itself left; first waits (up to 2 seconds) until Pango's own
// threads let go of it. Cairo's and fontconfig's caches stay: resetting them
// asserts when a scaled font is still cached, and they stay reachable.
// Requires: no text is laid out afterwards.
void releaseFontCaches();

}  // namespace sorvenix::preview
