/*
 * Checks how a page becomes a preview: what content its marker or, failing that, its body gives,
 * which card and size that content asks for, and which error an unusable file raises. Pages are
 * built as text and go straight to contentOfPage, or are found on disk or written to a temporary
 * folder and go through readPage. The resulting content is then handed to chooseCard and
 * preferredSize. The tests share no state, so they can run in any order.
 */
#include "PageFixtures.hpp"

#include "SorvenixPreviewUI/Preview/PageReader.hpp"
#include "SorvenixPreviewUI/Preview/PreviewView.hpp"

#include "Platform/Text/Text.hpp"
#include "Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

namespace sorvenix::preview {
namespace {

using testing::contentJSON;
using testing::kEventLook;
using testing::kNoteLook;
using testing::kWeatherLook;
using testing::markerPage;

using testing::contentOf;

// Drops the last character of `a` and the first of `b` without looking at them, so both must be
// bare objects with at least one member and no space around the braces; "{}" would leave a stray
// comma.
std::string join(std::string_view a, std::string_view b) {
  // Two look objects merged: {"a":..} + {"b":..} -> {"a":..,"b":..}
  return std::string(a.substr(0, a.size() - 1)) + "," + std::string(b.substr(1));
}

// Card and size follow different orders of precedence. Weather wins over event for the card, but
// an event anywhere in the look brings the size 540 x 660, so weather with event gives a weather
// card that is 540 wide, not 480.
TEST(PreviewView, CardAndSizeByLook) {
  const std::string shortText = R"([{"kind":"text","text":"A line."}])";
  struct Case {
    const char* name;
    std::string look;
    CardKind card;
    double width;
    std::optional<double> height;  // fixed heights only
  } cases[] = {
      {"no look", "", CardKind::generic, 540, std::nullopt},
      {"weather", std::string(kWeatherLook), CardKind::weather, 480, std::nullopt},
      {"note", std::string(kNoteLook), CardKind::note, 580, std::nullopt},
      {"event", std::string(kEventLook), CardKind::event, 540, 660},
      {"event and note", join(kEventLook, kNoteLook), CardKind::event, 540, 660},
      {"weather and event", join(kWeatherLook, kEventLook), CardKind::weather, 540, 660},
      {"symbol only", R"({"symbol":"doc.text"})", CardKind::generic, 540, std::nullopt},
      {"tint and language only", R"({"tint":"#FF0000","language":"de"})", CardKind::generic, 540, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PreviewContent content = contentOf(contentJSON(c.look, shortText));
    EXPECT_EQ(chooseCard(content), c.card);
    const Size size = preferredSize(content);
    EXPECT_EQ(size.width, c.width);
    if (c.height) {
      EXPECT_EQ(size.height, *c.height);
    } else {
      // Without a fixed height the exact value depends on how the text is measured, so only the
      // range and the rounding to a whole number are checked.
      EXPECT_GE(size.height, 260);
      EXPECT_LE(size.height, 780);
      EXPECT_EQ(size.height, std::ceil(size.height));
    }
  }
}

// Sixty paragraphs must reach the upper clamp and a bare title the lower one; the last comparison
// shows that the height between them comes from the blocks.
TEST(PreviewView, HeightFollowsTheContentWithinItsClamps) {
  std::string many = "[";
  for (int i = 0; i < 60; ++i) {
    if (i) many += ",";
    many += R"({"kind":"text","text":"A paragraph that goes on for a while so that it takes two lines."})";
  }
  many += "]";
  EXPECT_EQ(preferredSize(contentOf(contentJSON("", many))).height, 780);
  EXPECT_EQ(preferredSize(contentOf(contentJSON("", "[]", "Short"))).height, 260);
  // The first "},{" ends the first block, and the + 1 keeps its closing brace, so this is a single
  // paragraph, the one long enough to wrap.
  const double two = preferredSize(contentOf(contentJSON("", many.substr(0, many.find("},{") + 1) + "]"))).height;
  const double ten =
      preferredSize(contentOf(contentJSON("",
                                          [&] {
                                            std::string s = "[";
                                            // The comma goes before each block but the first,
                                            // since JSON allows none after the last.
                                            for (int i = 0; i < 10; ++i)
                                              s += std::string(i ? "," : "") + R"({"kind":"text","text":"Line"})";
                                            return s + "]";
                                          }())))
          .height;
  // Being strict, this also needs ten lines to rise above the floor of 260; two heights clamped to
  // the same value would fail it.
  EXPECT_GT(ten, two);  // measured, not fixed
}

TEST(PreviewView, PreferredHeightRoundsUpThenClamps) {
  // Every comparison with NaN is false, so a plain clamp would let it through; the table wants the
  // lower bound instead. Infinity has to end at the upper bound.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double measured, expected;
  } cases[] = {{301.2, 302}, {302, 302}, {259.5, 260}, {12, 260}, {779.01, 780}, {5000, 780}, {nan, 260}, {inf, 780}};
  for (const auto& c : cases) EXPECT_EQ(preferredHeight(c.measured), c.expected) << c.measured;
}

// The title tells which way was taken: markerPage puts "Page" in the HTML title, while the
// marker's JSON carries another one. In the damaged base64 case the h1 repeats the title and is
// left out of the text, so the first block is "Body text" and not "T & U".
TEST(PageReader, MarkerOrFallback) {
  const std::string valid = contentJSON("", R"([{"kind":"heading","text":"From the marker"}])");
  struct Case {
    const char* name;
    std::string page;
    std::optional<std::string> title;  // nullopt: no content at all
    std::string firstBlock;            // "" when no blocks
  } cases[] = {
      {"marker", markerPage(valid), "Quarterly report", "From the marker"},
      {"the last marker counts",
       markerPage(contentJSON("", "[]", "Second"), "<!--sorvenix-preview:" + testing::base64(valid) + "-->"), "Second",
       ""},
      {"damaged base64 falls back to the body",
       "<title>T &amp; U</title><body><h1>T &amp; U</h1><p>Body text</p>"
       "<!--sorvenix-preview:!!!notbase64-->"
       "</body>",
       "T & U", "Body text"},
      {"JSON missing a required list falls back", markerPage(R"({"title":"x","blocks":[]})", "<p>Kept</p>"), "Page",
       "Kept"},
      {"a wrong type falls back", markerPage(R"({"title":3,"fields":[],"blocks":[]})", "<p>Kept</p>"), "Page", "Kept"},
      {"an unknown block kind falls back",
       markerPage(R"({"title":"x","fields":[],"blocks":[{"kind":"video"}]})", "<p>Kept</p>"), "Page", "Kept"},
      {"nesting beyond the limit falls back",
       markerPage(
           R"({"title":"x","fields":[],"blocks":[],"extra":)" + std::string(300, '[') + std::string(300, ']') + "}",
           "<p>Kept</p>"),
       "Page", "Kept"},
      {"table cells are joined", "<html><BODY class=x><table><tr><td>a</td> <td>b</td></tr></table></BODY>", "",
       "a ·  b"},  // the space between the cells stays
      {"no marker and no body", "<html><p>nothing</p></html>", std::nullopt, ""},
      {"empty body", "<body>   </body>", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto content = contentOfPage(c.page);
    // Stops the test here on a mismatch, because the lines below dereference both optionals.
    ASSERT_EQ(content.has_value(), c.title.has_value());
    if (!content) continue;
    EXPECT_EQ(content->title, *c.title);
    if (c.firstBlock.empty()) {
      EXPECT_TRUE(content->blocks.empty());
    } else {
      ASSERT_FALSE(content->blocks.empty());
      EXPECT_EQ(content->blocks[0].text.value_or(""), c.firstBlock);
    }
  }
}

// DocBook pages as Debian ships them put line breaks inside their tags
// ("<H1\n>", "</BODY\n>") and use named entities; the machine's own pages
// are read where they are installed.
TEST(PageReader, DocumentationPagesOfThisMachine) {
  // These pages belong to installed packages, so one that is missing is passed over and doesn't
  // count as a failure.
  struct Page {
    const char* path;
    const char* title;
    std::vector<std::string> lines;  // each a whole line of the text, in order
  } pages[] = {
      {"/usr/share/doc/base-passwd/users-and-groups.html",
       "Users and Groups in the Debian System",
       {"Joey Hess", "Colin Watson", "David Mandelberg", "Copyright \u00A9 2001, 2002 Joey Hess"}},
      {"/usr/share/doc/fontconfig/fontconfig-user.html",
       "fonts-conf",
       {"Name", "fonts.conf -- Font configuration files", "Synopsis"}},
  };
  int read = 0;
  for (const Page& page : pages) {
    if (!std::filesystem::exists(page.path)) continue;
    SCOPED_TRACE(page.path);
    ++read;
    const PreviewContent content = readPage(page.path);
    EXPECT_EQ(content.title, page.title);
    // A body read without a marker arrives as one text block with line breaks inside it, which is
    // what the search below relies on.
    ASSERT_EQ(content.blocks.size(), 1u);
    // The added line breaks let the first and last lines match as whole lines too.
    const std::string text = "\n" + content.blocks[0].text.value_or("") + "\n";
    std::size_t from = 0;
    for (const std::string& line : page.lines) {
      const std::size_t at = text.find("\n" + line + "\n", from);
      EXPECT_NE(at, std::string::npos) << "no line \"" << line << "\" in order in:\n" << text.substr(0, 600);
      // `at` is the break before the line, so this lands on the break after it, which the next
      // search needs as its own leading break. With "\nName\n", at is 0 and from becomes 5. A line
      // not found leaves `from` alone, so the later ones are still looked for.
      if (at != std::string::npos) from = at + line.size() + 1;
    }
  }
  // Every other page of the kind reads too (none is refused as damaged);
  // DocBook writes pages of a few dozen KiB.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           "/usr/share/doc", std::filesystem::directory_options::skip_permission_denied)) {
    if (entry.path().extension() != ".html" || !entry.is_regular_file() || entry.file_size() > 256 * 1024) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes(entry.file_size(), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The broken closing tag picks out the DocBook pages. Pages in another encoding are left out
    // because readPage refuses them with notUTF8, as FileErrors shows.
    if (bytes.find("</BODY\n>") == std::string::npos || !platform::text::isValidUTF8(bytes)) continue;
    ++read;
    EXPECT_NO_THROW(readPage(entry.path().string())) << entry.path();
  }
  // Reports a skip, so that a machine without such pages doesn't look like one where they were
  // read.
  if (read == 0) GTEST_SKIP() << "no DocBook pages under /usr/share/doc";
}

// The look comes from the marker alone; once the marker is given up, the body supplies title and
// text but nothing that could choose a special card.
TEST(PageReader, DamagedMarkerWithABodyShowsTheGenericCard) {
  const auto content =
      contentOfPage("<title>Note</title><body><p>Hello</p><!--sorvenix-preview:eyJ0aXRsZSI6--></body>");
  ASSERT_TRUE(content.has_value());
  EXPECT_FALSE(content->look.has_value());
  EXPECT_EQ(chooseCard(*content), CardKind::generic);
}

TEST(PageReader, OutsideNumbersAreAcceptedAndDrawn) {
  // Integers written as whole doubles are integers; numbers beyond what a
  // double holds either fail the marker or arrive as infinity; either way a
  // card comes out.
  const std::string look =
      R"({"weather":{"place":"P","temperature":"1","condition":"c","code":95.0,"isDay":false,"now":1e308,)"
      R"("details":[],"days":[{"name":"Mo","code":1,"symbol":"sun.max","low":-1e308,"high":1e308}],)"
      R"("day":9223372036854775807}})";
  const auto content = contentOfPage(markerPage(contentJSON(look)));
  ASSERT_TRUE(content.has_value());
  // Proves that the marker itself was accepted, since a fallback to the body would have no look.
  // The low and high of the day each fit a double, yet their difference, 2e308, overflows to
  // infinity.
  ASSERT_TRUE(content->look && content->look->weather);
  EXPECT_EQ(content->look->weather->code, 95);
  EXPECT_EQ(preferredSize(*content).width, 480);

  // A code with a fraction can't become an integer, so the whole marker is rejected, not just that
  // number.
  const auto fraction = contentOfPage(markerPage(contentJSON(R"({"weather":{"code":95.5}})"), "<p>body</p>"));
  ASSERT_TRUE(fraction.has_value());
  EXPECT_FALSE(fraction->look.has_value());  // fell back
}

TEST(PageReader, FileErrors) {
  sorvenix::testing::TemporaryFolder folder;
  const std::string good = folder.write("good.html", markerPage(contentJSON("")));
  const std::string latin1 = folder.write("latin1.html", "<body>caf\xE9</body>");
  const std::string neither = folder.write("neither.html", "<p>no body</p>");
  // Has a body, unlike the page before it, but only blanks in the title and the paragraph; that
  // makes it empty and not corrupt.
  const std::string empty =
      folder.write("empty.html", "<html><head><title> </title></head><BODY\n> <p></p>\n</BODY\n>");
  const std::string big = folder / "big.html";
  {
    FILE* f = std::fopen(big.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Seeking to the limit and writing one byte makes the file exactly one byte too large, without
    // writing the 16 MiB before it.
    std::fseek(f, static_cast<long>(kMaximumPageBytes), SEEK_SET);
    std::fputc('x', f);
    std::fclose(f);
  }
  // Shows that files in this folder can be read at all, so the errors below come from the files
  // themselves.
  EXPECT_EQ(readPage(good).title, "Quarterly report");
  struct Case {
    std::string path;
    PageError::Kind kind;
    const char* words;
  } cases[] = {
      {folder / "missing.html", PageError::Kind::unreadable, "No such file"},
      {folder.path(), PageError::Kind::unreadable, "not a regular file"},
      {big, PageError::Kind::unreadable, "larger than 16 MiB"},
      {latin1, PageError::Kind::notUTF8, "UTF-8"},
      {neither, PageError::Kind::corrupt, "isn't in the correct format"},
      {empty, PageError::Kind::empty, "has no content to show"},
  };
  for (const auto& c : cases) {
    try {
      readPage(c.path);
      // Reached only when readPage returns; without it a case that raises no error would pass
      // unnoticed.
      ADD_FAILURE() << c.path << " was read";
    } catch (const PageError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.path;
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace sorvenix::preview
