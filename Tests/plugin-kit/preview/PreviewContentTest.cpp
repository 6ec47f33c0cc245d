// The page marker and its reader: the bytes other programs read, the
// fallback to a page's title and body, and the JSON of contents and looks.
#include "plugin-kit/preview/PreviewContent.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Platform/Json/JsonWriter.hpp"
#include "Support/ShellCommand.hpp"
#include "Support/TemporaryFolder.hpp"
#include "plugin-kit/Json.hpp"
#include "plugin-kit/RecordCases.hpp"
#include "plugin-kit/preview/Base64.hpp"

namespace sorvenix::kit {
namespace {

using Kind = PreviewContent::Block::Kind;
using ListItem = PreviewContent::ListItem;

// Wraps hand-written JSON as a marker without going through comment(), so the cases below can
// carry text the encoder does not produce, such as a missing "blocks" key or JSON cut off in the
// middle.
std::string marker(std::string_view json) {
  return std::string(PreviewContent::opening) + base64::encode(json) + std::string(PreviewContent::closing);
}

// The shape of a page read without its marker: a title, which may be empty, and at most one text
// block. nullopt gives no block at all, as an empty body does.
PreviewContent textContent(std::string title, std::optional<std::string> text) {
  PreviewContent content{.title = std::move(title)};
  if (text) content.blocks.push_back({.kind = Kind::text, .text = std::move(text)});
  return content;
}

// Sets some optionals and leaves their neighbours out: "Where" has a symbol and no tags, "Tags"
// the reverse. The start has a fraction and the end has none, so both spellings of a number get
// written.
PreviewContent richContent() {
  return {
      .title = "Plan a/b",
      .subtitle = "https://e.org/x",
      .fields = {{"Where", "Room 4", "mappin", std::nullopt}, {"Tags", "a, b", std::nullopt, {{"a", "b"}}}},
      .blocks = {{.kind = Kind::text, .text = "Hello"},
                 {.kind = Kind::heading, .text = "H"},
                 {.kind = Kind::list, .items = {{{"one", true}, {"two", std::nullopt}}}, .ordered = true},
                 {.kind = Kind::note, .text = "n"}},
      .look = PreviewLook{.event = PreviewLook::Event{.start = 1718000000.5, .end = 1718003600, .allDay = false},
                          .tint = "#1A2B3C",
                          .language = "en"},
  };
}

// The absent subtitle and look get no key, while the empty arrays are written as []. The JSON is
// 37 bytes, twelve groups of three and one byte over, so the closing brace is encoded alone as
// "fQ==".
TEST(PreviewContent, MarkerOfTheSmallestContentIsExact) {
  // base64 of {"title":"a","fields":[],"blocks":[]} by coreutils.
  EXPECT_EQ(PreviewContent{.title = "a"}.comment(),
            "<!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJibG9ja3MiOltdfQ==-->");
}

TEST(PreviewContent, MarkerCarriesCompactJSONWithEscapedSlashes) {
  const std::string comment = richContent().comment();
  // Has to stop the test on failure: the substr below skips the opening's length and throws
  // std::out_of_range if the comment is shorter than that, as an empty one is.
  ASSERT_TRUE(comment.starts_with(PreviewContent::opening) && comment.ends_with(PreviewContent::closing));
  const std::string_view payload = std::string_view(comment).substr(
      PreviewContent::opening.size(), comment.size() - PreviewContent::opening.size() - PreviewContent::closing.size());
  sorvenix::testing::TemporaryFolder folder;
  // Decodes with coreutils and not with base64::decode, so a mistake made alike by the kit's
  // encoder and decoder would still show here.
  const auto json = sorvenix::testing::runShellCommand(
      "base64 -d " + sorvenix::testing::shellQuoted(folder.write("payload", payload)));
  ASSERT_EQ(json.status, 0);
  EXPECT_EQ(json.output,
            R"({"title":"Plan a\/b","subtitle":"https:\/\/e.org\/x","fields":[{"label":"Where","value":"Room 4",)"
            R"("symbol":"mappin"},{"label":"Tags","value":"a, b","tags":["a","b"]}],"blocks":[{"kind":"text",)"
            R"("text":"Hello"},{"kind":"heading","text":"H"},{"kind":"list","items":[{"text":"one","checked":true},)"
            R"({"text":"two"}],"ordered":true},{"kind":"note","text":"n"}],"look":{"event":{"start":1718000000.5,)"
            R"("end":1718003600,"allDay":false},"tint":"#1A2B3C","language":"en"}})");
  // The same bytes as the shared writer's slash switch gives.
  const auto parsed = parseJSON(json.output);
  ASSERT_TRUE(parsed);
  std::string rewritten;
  ASSERT_TRUE(platform::json::writeCompact(*parsed, rewritten, {.escapeSlash = true}));
  EXPECT_EQ(rewritten, json.output);
  // The comment holds no title or body element to fall back to, so equality with the original can
  // come from the marker alone.
  EXPECT_EQ(PreviewContent::fromPage(comment), richContent());
}

// JSON has no number for infinity or NaN, so such a value in the look makes comment() return an
// empty string instead of a marker. The first one lies deep, in a day of the weather; the second
// directly in the event.
TEST(PreviewContent, CommentIsEmptyWhenTheLookCannotBeEncoded) {
  PreviewContent content{.title = "t"};
  content.look = PreviewLook{
      .weather = PreviewLook::Weather{.days = {{.name = "Mon", .low = -std::numeric_limits<double>::infinity()}}}};
  EXPECT_EQ(content.comment(), "");
  content.look = PreviewLook{.event = PreviewLook::Event{.start = std::nan("")}};
  EXPECT_EQ(content.comment(), "");
}

// The match is exact in case and spacing, and needs nothing after the opening: the first page ends
// there and still counts. A true result therefore does not mean that fromPage can read the marker.
TEST(PreviewContent, IsInLooksForTheOpeningOnly) {
  EXPECT_TRUE(PreviewContent::isIn("<p>x</p><!--sorvenix-preview:"));
  EXPECT_TRUE(PreviewContent::isIn(PreviewContent{.title = "a"}.comment()));
  EXPECT_FALSE(PreviewContent::isIn("<!--SORVENIX-PREVIEW:eyJ9-->"));
  EXPECT_FALSE(PreviewContent::isIn("<!-- sorvenix-preview:"));
  EXPECT_FALSE(PreviewContent::isIn(""));
}

// fromPage goes by the last opening. If its payload cannot be read, the page's title and body are
// used, even when an earlier marker is sound; without a closed body either, there is no content.
TEST(PreviewContent, PagesReadAsTheirMarkerOrTheirTitleAndBody) {
  const std::string small = R"({"title":"a","fields":[],"blocks":[]})";
  const std::string other = R"({"title":"b","fields":[],"blocks":[{"kind":"note","text":"n"}]})";
  const std::string body = "<body><p>Body text</p></body>";
  // What "other" decodes to. The case with extra keys and nulls expects it too, which shows that
  // unknown keys are skipped and null reads as absent.
  PreviewContent noted{.title = "b", .blocks = {{.kind = Kind::note, .text = "n"}}};
  PreviewContent withLook{.title = "w", .look = PreviewLook{.note = PreviewLook::Note{.locked = true}}};
  // Two rows worth tracing. In "unused bits set", the "R" differs from the proper "Q" only in the
  // lowest of the four bits that carry no data, and that is enough to refuse the marker. In "rows
  // and headings end lines", nothing separates "x" from the table's first cell, which gives "xk";
  // neighbouring cells are joined by a middle dot, and the row's end leaves an empty line before
  // "w".
  const struct {
    const char* name;
    std::string page;
    std::optional<PreviewContent> expected;
  } cases[] = {
      {"a marker wins over the page and needs no body",
       "<title>T</title><h1>Other</h1>" +
           marker(R"({"title":"w","fields":[],"blocks":[],"look":{"note":{"locked":true}}})"),
       withLook},
      {"the last of two markers", marker(small) + "<p>x</p>" + marker(other) + body, noted},
      {"a damaged last marker falls back, the earlier one is not tried",
       marker(small) + body + "<!--sorvenix-preview:eyJ0aXRsZSI6ImEi$$$=-->", textContent("", "Body text")},
      {"an opening without a closing after it", marker(small) + body + "<!--sorvenix-preview:eyJ9",
       textContent("", "Body text")},
      {"a line break in the payload",
       body + "<!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJi\nbG9ja3MiOltdfQ==-->",
       textContent("", "Body text")},
      {"padding left out", body + "<!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJibG9ja3MiOltdfQ-->",
       textContent("", "Body text")},
      {"unused bits set", body + "<!--sorvenix-preview:eyJ0aXRsZSI6ImEiLCJmaWVsZHMiOltdLCJibG9ja3MiOltdfR==-->",
       textContent("", "Body text")},
      {"JSON without blocks", body + marker(R"({"title":"a","fields":[]})"), textContent("", "Body text")},
      {"JSON that is no JSON", body + marker("{\"title\":\"a\","), textContent("", "Body text")},
      {"a block kind outside the four", body + marker(R"({"title":"a","fields":[],"blocks":[{"kind":"quote"}]})"),
       textContent("", "Body text")},
      {"extra keys at every level and null optionals",
       marker(R"({"x":1,"title":"b","subtitle":null,"fields":[],"blocks":[{"kind":"note","text":"n","y":[]}],)"
              R"("look":null,"z":{}})"),
       noted},
      {"no marker and no body", "<title>T</title><p>text</p>", std::nullopt},
      {"a body never closed", "<body><p>text</p>", std::nullopt},
      {"a body tag in capitals with an attribute", "<BODY class=x></Body>", textContent("", std::nullopt)},
      {"the title repeated at the top is dropped",
       "<html><head><title>A &amp; B</title></head><body><h1>A &amp; B</h1><p>Text</p></body></html>",
       textContent("A & B", "Text")},
      {"a title compared as Unicode text", "<title>Cafe\xCC\x81</title><body><h1>Caf\xC3\xA9</h1>Menu</body>",
       textContent("Cafe\xCC\x81", "Menu")},
      {"a title that only starts a longer word stays", "<title>e</title><body>e\xCC\x81t\xC3\xA9</body>",
       textContent("e", "e\xCC\x81t\xC3\xA9")},
      {"neighbouring table cells", "<body><table><tr><td>a</td><td>b</td></tr></table></body>",
       textContent("", "a \u00B7 b")},
      {"rows and headings end lines",
       "<body><h2>H</h2>x<table><tr><th>k</th><td>v</td></tr><tr><td>w</td></tr></table><ul><li>i</li></ul>y</body>",
       textContent("", "H\n\nxk \u00B7 v\n\nw\n\n\u2022 i\n\ny")},
      {"every character reference in the title, untrimmed",
       "<title> it&#39;s &lt;x&gt; caf&eacute; &#x4E2D; </title><body>b</body>",
       textContent(" it's <x> caf\u00E9 \u4E2D ", "b")},
      {"closing tags with white space before their >, as DocBook writes them",
       "<HTML\n><HEAD\n><TITLE\n>Users</TITLE\n></HEAD\n><BODY\nCLASS=\"BOOK\"\n><H1\nCLASS=\"TITLE\"\n>Users</H1\n>"
       "<H3\nCLASS=\"AUTHOR\"\n>Joey</H3\n><P\n>Copyright &copy; 2001</P\n><TABLE\n><TR\n><TD\n>a</TD\n><TD\n>b</TD\n>"
       "</TR\n></TABLE\n></BODY\n></HTML\n>",
       textContent("Users", "Joey\n\nCopyright \u00A9 2001\na \u00B7 b")},
      {"no title element keeps the whole body", "<body><h1>Heading</h1>rest</body>",
       textContent("", "Heading\n\nrest")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = PreviewContent::fromPage(c.page);
    // Guards both dereferences below. A failed ASSERT returns from the whole test, so the cases
    // after it do not run.
    ASSERT_EQ(read.has_value(), c.expected.has_value());
    if (read) {
      EXPECT_EQ(encode(*read), encode(*c.expected));  // readable, and as exact here
    }
  }
}

// In each pair the first text is the JSON read. "=" expects the same text written back, a leading
// "!" expects the error that follows it, and anything else is the expected rewrite.
TEST(PreviewContent, RecordsFollowTheJSONRules) {
  using testing::expectRecordCases;
  // Absent and empty are kept apart: an empty subtitle, empty tags and an "ordered" of false come
  // back as given. Keys may arrive in another order but are written in a fixed one.
  expectRecordCases<PreviewContent>({
      {R"({"title":"a","fields":[],"blocks":[]})", "="},
      {R"({"title":"a","subtitle":"","fields":[],"blocks":[]})", "="},
      {R"({"blocks":[],"fields":[],"title":"a"})", R"({"title":"a","fields":[],"blocks":[]})"},
      {R"({"title":"a","blocks":[]})", "!invalid params: fields: expected an array, found nothing"},
      {R"({"title":"a","fields":[],"blocks":[{"kind":"quote"}]})",
       R"(!invalid params: blocks[0].kind: expected one of "text", "heading", "list", "note", found "quote")"},
      {R"({"title":"a","fields":[{"label":"l","value":"v","tags":[]}],"blocks":[{"kind":"list","items":[{"text":"t","checked":false}],"ordered":false}]})",
       "="},
  });
  // "{}" is valid because the parts of a look are optional, but a part that is present has
  // required keys of its own: a note needs "locked", and weather needs "details" and "days" even
  // when they are empty.
  expectRecordCases<PreviewLook>({
      {"{}", "="},
      {R"({"symbol":"sun.max","tint":"#FF0000","language":"de"})", "="},
      {R"({"event":{"start":1718000000.5,"end":1718003600,"allDay":false},"tint":"#1A2B3C","language":"en"})", "="},
      {R"({"event":{"start":1,"allDay":true,"completed":false}})", "="},
      {R"({"note":{"locked":true}})", "="},
      {R"({"note":{}})", "!invalid params: note.locked: expected a boolean, found nothing"},
      {R"({"weather":{"place":"P","temperature":"3°","condition":"c","code":2.0,"isDay":true,"details":[],"days":[],"day":0}})",
       R"({"weather":{"place":"P","temperature":"3°","condition":"c","code":2,"isDay":true,"details":[],"days":[],"day":0}})"},
      {R"({"weather":{"place":"P","temperature":"3°","condition":"c","code":2,"isDay":true,"details":[],"day":0}})",
       "!invalid params: weather.days: expected an array, found nothing"},
      {R"({"weather":{"place":"P","temperature":"3°","condition":"c","code":2,"isDay":true,"days":[],"day":0}})",
       "!invalid params: weather.details: expected an array, found nothing"},
  });
  // A fraction is not rounded to fit an integer, nor is the string "7" turned into a number. A
  // null "rain" reads as absent, so its key is missing from the output.
  expectRecordCases<PreviewLook::Weather::Day>({
      {R"({"name":"Mon","code":3,"symbol":"cloud","low":-1.5,"high":7,"rain":null})",
       R"({"name":"Mon","code":3,"symbol":"cloud","low":-1.5,"high":7})"},
      {R"({"name":"Mon","code":3.5,"symbol":"cloud","low":1,"high":7})",
       "!invalid params: code: expected an integer, found 3.5"},
      {R"({"name":"Mon","code":3,"symbol":"cloud","low":1,"high":"7"})",
       "!invalid params: high: expected a number, found a string"},
  });
}

}  // namespace
}  // namespace sorvenix::kit
