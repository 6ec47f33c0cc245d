// Every test of this program sets text in the same fonts, whatever the
// machine has installed: fontconfig reads its configuration from the
// fixture before the first font is looked up (static initialisation runs
// before main), and programs started by the tests inherit it. After the last
// test the font caches are freed, so the leak checker sees only ours.
#include "SorvenixPreviewUI/Layout/FontCaches.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct PinnedFonts {
  PinnedFonts() { setenv("FONTCONFIG_FILE", SORVENIX_SOURCE_DIR "/Tests/SorvenixPreviewUI/fixtures/fonts.conf", 1); }
} pinned;

class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { sorvenix::preview::releaseFontCaches(); }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
