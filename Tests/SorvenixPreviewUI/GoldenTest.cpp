// Each card drawn in the light and the dark scheme against the picture kept
// beside the tests (goldens/), with a tolerance for the small differences
// of a renderer's rounding. What was drawn stays in the build folder's
// pictures/ for people to look at; a mismatch also leaves a picture of the
// difference there. SORVENIX_UPDATE_GOLDENS=1 writes the goldens anew.
#include "CardFixtures.hpp"
#include "GLSupport.hpp"
#include "PageFixtures.hpp"

#include "SorvenixPreviewUI/Output/StillRender.hpp"
#include "SorvenixPreviewUI/Preview/PageReader.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace sorvenix::preview {
namespace {

const std::string kGoldens = SORVENIX_SOURCE_DIR "/Tests/SorvenixPreviewUI/goldens/";

struct Difference {
  double meanAbsolute = 0;  // per channel, 0...255
  double farShare = 0;      // share of pixels with a channel off by more than 48
  Picture picture;          // the differences, brightened
};

Difference compare(const Picture& got, const Picture& want) {
  Difference d;
  d.picture = got;
  std::size_t far = 0;
  double total = 0;
  const std::size_t pixels = static_cast<std::size_t>(got.width) * got.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = std::abs(int(got.rgba[i * 4 + c]) - int(want.rgba[i * 4 + c]));
      total += diff;
      worst = std::max(worst, diff);
      d.picture.rgba[i * 4 + c] = static_cast<std::uint8_t>(std::min(255, diff * 4));
    }
    d.picture.rgba[i * 4 + 3] = 255;
    far += worst > 48;
  }
  d.meanAbsolute = total / (pixels * 3.0);
  d.farShare = static_cast<double>(far) / pixels;
  return d;
}

TEST(Goldens, EveryCardInBothSchemes) {
  ASSERT_NE(testing::sharedGL(), nullptr);
  const bool update = std::getenv("SORVENIX_UPDATE_GOLDENS") != nullptr;
  struct Card {
    const char* name;
    std::string_view json;
  } cards[] = {{"generic", testing::kGenericCard},
               {"note", testing::kNoteCard},
               {"event", testing::kEventCard},
               {"weather", testing::kWeatherCard}};
  for (const auto& card : cards) {
    const auto content = contentOfPage(testing::markerPage(card.json));
    ASSERT_TRUE(content && content->look) << card.name << ": the fixture does not decode";
    for (bool dark : {false, true}) {
      const std::string name = std::string("card-") + card.name + (dark ? "-dark" : "-light");
      SCOPED_TRACE(name);
      StillOptions options;
      options.appearance.dark = dark;
      options.time = 2;
      options.now = testing::kCardsNow;
      const Still still = renderStill(*content, options, true);
      testing::keepPicture(still.picture, name);
      const std::string golden = kGoldens + name + ".png";
      if (update) {
        std::string error;
        ASSERT_TRUE(writePng(still.picture, golden, error)) << error;
        continue;
      }
      const auto want = testing::readPicture(golden);
      ASSERT_TRUE(want.has_value()) << golden << " is missing (SORVENIX_UPDATE_GOLDENS=1 writes it)";
      ASSERT_EQ(still.picture.width, want->width);
      ASSERT_EQ(still.picture.height, want->height);
      const Difference d = compare(still.picture, *want);
      if (d.meanAbsolute > 1.5 || d.farShare > 0.002) testing::keepPicture(d.picture, name + "-difference");
      EXPECT_LE(d.meanAbsolute, 1.5);
      EXPECT_LE(d.farShare, 0.002);
    }
  }
}

}  // namespace
}  // namespace sorvenix::preview
