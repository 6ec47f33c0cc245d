// Every test of this program sees the same desktop, whatever the machine
// has: text is set in the fonts of the fixture (fontconfig reads its
// configuration before the first font is looked up; static initialisation
// runs before main), the time zone is Europe/Berlin, and there is no
// session bus, so no desktop portal tells an accent colour. Programs
// started by the tests inherit all three. After the last test the font
// caches are freed, so the leak checker sees only ours.
#include "SorvenixPreviewUI/Layout/FontCaches.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct PinnedDesktop {
  PinnedDesktop() {
    setenv("FONTCONFIG_FILE", SORVENIX_SOURCE_DIR "/Tests/SorvenixPreviewUI/fixtures/fonts.conf", 1);
    setenv("TZ", "Europe/Berlin", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  }
} pinned;

class FontCaches : public ::testing::Environment {
 public:
  void TearDown() override { sorvenix::preview::releaseFontCaches(); }
};

const auto* registered = ::testing::AddGlobalTestEnvironment(new FontCaches);

}  // namespace
