// Every test of this program sets text in the same fonts, whatever the
// machine has installed: fontconfig reads its configuration from the
// fixture before the first font is looked up (static initialisation runs
// before main), and programs started by the tests inherit it.
#include <cstdlib>

namespace {

struct PinnedFonts {
  PinnedFonts() { setenv("FONTCONFIG_FILE", SORVENIX_SOURCE_DIR "/Tests/SorvenixPreviewUI/fixtures/fonts.conf", 1); }
} pinned;

}  // namespace
