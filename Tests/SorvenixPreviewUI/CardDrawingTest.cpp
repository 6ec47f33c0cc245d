// What the cards draw, read as the texts they draw and where.
#include "LayoutProbe.hpp"
#include "PageFixtures.hpp"

#include "SorvenixPreviewUI/Preview/PageReader.hpp"
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvenix::preview {
namespace {

using testing::DrawnText;

using testing::contentOf;

std::vector<DrawnText> cardTexts(const PreviewContent& content) {
  return testing::textsDrawn(previewView(content), preferredSize(content));
}

double middle(const Rect& r) { return r.x + r.width / 2; }

// A page may mark a note locked and still carry its text: the card shows
// the lock and the notice, nothing of the note, all centred in the column.
TEST(NoteCard, LockedShowsTheLockAndNoticeOnly) {
  const std::string lock = "\xEF\x8C\xBE";  // the lock glyph of the symbol font
  const std::string notice =
      "This note is locked. Open it in Notes with its password to see what it holds; the preview never shows it.";
  const PreviewContent content =
      contentOf(R"({"title":"Groceries","subtitle":"Home · 12 May 2025","fields":[],)"
                R"("blocks":[{"kind":"text","text":"Secret words, see https://example.com/x"},)"
                R"({"kind":"heading","text":"Market"},)"
                R"({"kind":"list","items":[{"text":"Café beans","checked":true}]},)"
                R"({"kind":"list","ordered":true,"items":[{"text":"Book train"}]},)"
                R"({"kind":"note","text":")" +
                notice +
                R"("}],)"
                R"("look":{"note":{"folder":"Home","locked":true}}})");
  const std::vector<DrawnText> texts = cardTexts(content);
  const Size size = preferredSize(content);
  const double column = size.width / 2;  // the text column is centred in the card
  bool sawLock = false, sawNotice = false, sawTitle = false;
  for (const DrawnText& t : texts) {
    for (const char* secret : {"Secret", "example.com", "Market", "Café", "Book train", "1."}) {
      EXPECT_EQ(t.text.find(secret), std::string::npos) << "drawn: " << t.text;
    }
    if (t.text == lock) {
      sawLock = true;
      EXPECT_NEAR(middle(t.frame), column, 1);
    } else if (t.text == notice) {
      sawNotice = true;
      EXPECT_NEAR(middle(t.frame), column, 1);
      EXPECT_LE(t.frame.width, size.width - 2 * 44);  // wraps within the column
      EXPECT_GT(t.frame.height, 20);                  // on more than one line
    } else if (t.text == "Groceries") {
      sawTitle = true;
    }
  }
  EXPECT_TRUE(sawLock);
  EXPECT_TRUE(sawNotice);
  EXPECT_TRUE(sawTitle);
}

// How much layout drawing `view` in `size` takes: the sizes the pass works
// out.
std::size_t layoutWork(const View& view, Size size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_t* cr = cairo_create(surface);
  LayoutContext context;
  Canvas canvas(cr, context, 1, nullptr);
  Environment env;
  env.visible = size;
  const Size s = context.size(view, Proposal::exactly(size), env);
  canvas.draw(view, {0, 0, s.width, s.height}, env);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return context.sizesWorkedOut();
}

// A forecast of many days takes no more layout than one of a few that
// already fills the card: the rows below the card are not laid out.
TEST(WeatherCard, HiddenForecastRowsAreNotLaidOut) {
  const auto forecast = [](std::size_t days) {
    std::string json = R"({"title":"Lisbon","fields":[],"blocks":[],"look":{"weather":{"place":"Lisbon",)"
                       R"("temperature":"21°","condition":"Rain","code":61,"isDay":true,"details":[],"days":[)";
    for (std::size_t i = 0; i < days; ++i) {
      json += std::string(i ? "," : "") + R"({"name":"Mon","code":61,"symbol":"cloud.rain.fill","low":10,"high":18})";
    }
    return contentOf(json + R"(],"day":0}}})");
  };
  const PreviewContent few = forecast(40), many = forecast(4000);
  const Size size = preferredSize(many);
  EXPECT_EQ(size, (Size{480, 780}));
  EXPECT_EQ(preferredSize(few), size);
  EXPECT_EQ(layoutWork(previewView(many), size), layoutWork(previewView(few), size));
}

}  // namespace
}  // namespace sorvenix::preview
