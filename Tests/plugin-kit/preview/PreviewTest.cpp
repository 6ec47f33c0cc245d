// The preview builder: the exact fragment, the content it carries, and the
// same content read back from the page.
#include "plugin-kit/preview/Preview.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace sorvenix::kit {
namespace {

// The marker is spelled out here because the table in the next test takes comment() as given. The
// "&" is escaped in the heading but stands plain in the marker's JSON.
TEST(Preview, LunchAndTalkPageIsExact) {
  Preview preview("Lunch & talk");
  preview.text("Bring the slides");
  // The marker's base64 made with coreutils from
  // {"title":"Lunch & talk","fields":[],"blocks":[{"kind":"text","text":"Bring the slides"}]}
  EXPECT_EQ(preview.html(),
            "<h1>Lunch &amp; talk</h1><div class=\"text\">Bring the slides</div>"
            "<!--sorvenix-preview:eyJ0aXRsZSI6Ikx1bmNoICYgdGFsayIsImZpZWxkcyI6W10sImJsb2NrcyI6W3sia2luZCI6InRleHQiLCJ0"
            "ZXh0IjoiQnJpbmcgdGhlIHNsaWRlcyJ9XX0=-->");
}

TEST(Preview, BuildsFragmentAndContentTogether) {
  const struct {
    const char* name;
    std::optional<std::string> subtitle;
    std::function<void(Preview&)> build;
    std::string fragment;  // before the marker
    std::string content;   // JSON
  } cases[] = {
      {"nothing added", std::nullopt, [](Preview&) {}, "<h1>T</h1>", R"({"title":"T","fields":[],"blocks":[]})"},
      {"an empty subtitle is carried but not shown", "", [](Preview&) {}, "<h1>T</h1>",
       R"({"title":"T","subtitle":"","fields":[],"blocks":[]})"},
      {"a subtitle with an address", "at https://e.org", [](Preview&) {},
       "<h1>T</h1><div class=\"meta\">at <a href=\"https://e.org\">https://e.org</a></div>",
       R"({"title":"T","subtitle":"at https://e.org","fields":[],"blocks":[]})"},
      {"fields", std::nullopt,
       [](Preview& p) {
         // An absent or empty value adds no field, neither to the fragment nor to the content; a
         // single space does count as a value.
         p.field("None", std::nullopt);
         p.field("Empty", "");
         p.field("Blank", " ");
         // Only the value is linked; the address in the label stays plain text.
         p.field("Site https://a.org", "https://e.org", "link");
         // Empty tags are dropped before joining: "a", "" and "b" give the value "a, b" and two
         // tags. When none is left, as in the next call, there is no field.
         p.field("Tags", std::vector<std::string>{"a", "", "b"}, "tag");
         p.field("No tags", std::vector<std::string>{"", ""});
       },
       "<h1>T</h1><table class=\"fields\"><tr><th>Blank</th><td> </td></tr>"
       "<tr><th>Site https://a.org</th><td><a href=\"https://e.org\">https://e.org</a></td></tr>"
       "<tr><th>Tags</th><td>a, b</td></tr></table>",
       R"({"title":"T","fields":[{"label":"Blank","value":" "},)"
       R"({"label":"Site https://a.org","value":"https://e.org","symbol":"link"},)"
       R"({"label":"Tags","value":"a, b","symbol":"tag","tags":["a","b"]}],"blocks":[]})"},
      {"text blocks", std::nullopt,
       [](Preview& p) {
         // Absent text adds no block, and neither does text that is nothing but white space.
         p.text(std::nullopt);
         p.text(" \n\t");
         // The tags make this HTML, so it is reduced to plain text, which is what the content
         // holds. The address is linked in the fragment only.
         p.text("<p>One <b>bold</b></p><p>see https://e.org</p>");
         p.text("  line one\nline two  ");
       },
       "<h1>T</h1><div class=\"text\">One bold\nsee <a href=\"https://e.org\">https://e.org</a></div>"
       "<div class=\"text\">line one\nline two</div>",
       R"({"title":"T","fields":[],"blocks":[{"kind":"text","text":"One bold\nsee https://e.org"},)"
       R"({"kind":"text","text":"line one\nline two"}]})"},
      {"headings and notes are never linked", std::nullopt,
       [](Preview& p) {
         // Unlike empty text, an empty heading is kept, both as an element and as a block.
         p.heading("");
         p.heading("https://e.org");
         p.note("https://e.org");
       },
       "<h1>T</h1><h2></h2><h2>https://e.org</h2><p class=\"muted\">https://e.org</p>",
       R"({"title":"T","fields":[],"blocks":[{"kind":"heading","text":""},{"kind":"heading","text":"https://e.org"},)"
       R"({"kind":"note","text":"https://e.org"}]})"},
      {"lists", std::nullopt,
       [](Preview& p) {
         // An empty list leaves no trace, even when it is ordered.
         p.list({}, true);
         // A state of false gives an unticked box, while nullopt gives an item without a box. The
         // blank item is kept, and an unordered list gets no "ordered" key.
         p.list({{"buy", true}, {"sell", false}, {"keep https://e.org", std::nullopt}, {" ", std::nullopt}}, false);
         p.list({{"first", std::nullopt}}, true);
       },
       "<h1>T</h1><ul><li class=\"task\"><span class=\"check done\">\u2713</span>buy</li>"
       "<li class=\"task\"><span class=\"check\"></span>sell</li>"
       "<li>keep <a href=\"https://e.org\">https://e.org</a></li><li> </li></ul><ol><li>first</li></ol>",
       R"({"title":"T","fields":[],"blocks":[{"kind":"list","items":[{"text":"buy","checked":true},)"
       R"({"text":"sell","checked":false},{"text":"keep https://e.org"},{"text":" "}]},)"
       R"({"kind":"list","items":[{"text":"first"}],"ordered":true}]})"},
      {"markup characters in every text", "Tom's \"A&B\" <x>",
       [](Preview& p) {
         p.field("<k>", "\"v\" & 'w'");
         // No tag is recognised in this text, so it is kept as it is and escaped once for the
         // page.
         p.text("a < b & c");
         p.heading("<h>");
         p.list({{"<li>", std::nullopt}}, false);
         // Taken literally and not as a character reference, so its "&" is escaped again in the
         // fragment.
         p.note("&amp;");
       },
       "<h1>T</h1><div class=\"meta\">Tom's &quot;A&amp;B&quot; &lt;x&gt;</div>"
       "<table class=\"fields\"><tr><th>&lt;k&gt;</th><td>&quot;v&quot; &amp; 'w'</td></tr></table>"
       "<div class=\"text\">a &lt; b &amp; c</div><h2>&lt;h&gt;</h2><ul><li>&lt;li&gt;</li></ul>"
       "<p class=\"muted\">&amp;amp;</p>",
       R"({"title":"T","subtitle":"Tom's \"A&B\" <x>","fields":[{"label":"<k>","value":"\"v\" & 'w'"}],)"
       R"("blocks":[{"kind":"text","text":"a < b & c"},{"kind":"heading","text":"<h>"},)"
       R"({"kind":"list","items":[{"text":"<li>"}]},{"kind":"note","text":"&amp;"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Preview preview("T", c.subtitle);
    c.build(preview);
    const PreviewContent content = preview.content();
    EXPECT_EQ(encode(content), c.content);
    EXPECT_EQ(preview.html(), c.fragment + content.comment());
    // The fragment has no body element for fromPage to fall back to, so equal content must have
    // come from the marker.
    EXPECT_EQ(PreviewContent::fromPage(preview.html()), content);
  }
}

TEST(Preview, TitleIsEscapedAndLooksTravelInTheMarkerOnly) {
  Preview preview("it's <\"A&B\">");
  preview.look = PreviewLook{.event = PreviewLook::Event{.start = 1718000000, .allDay = true, .completed = false},
                             .tint = "#FF8800"};
  const std::string html = preview.html();
  // The marker has to start right after the heading, so the look cannot have added anything
  // visible.
  EXPECT_TRUE(html.starts_with("<h1>it's &lt;&quot;A&amp;B&quot;&gt;</h1><!--sorvenix-preview:")) << html;
  const auto read = PreviewContent::fromPage(html);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->title, "it's <\"A&B\">");
  // The absent end and the "completed" of false must both survive the trip; neither may turn into
  // the other.
  EXPECT_EQ(read->look, preview.look);
}

// comment() is empty for a look that JSON cannot hold, and html() then returns the visible part
// alone. With neither marker nor body, such a page cannot be read back by fromPage.
TEST(Preview, NonFiniteLookLeavesTheMarkerOut) {
  Preview preview("T");
  preview.note("n");
  preview.look = PreviewLook{.weather = PreviewLook::Weather{.now = std::numeric_limits<double>::infinity()}};
  EXPECT_EQ(preview.html(), "<h1>T</h1><p class=\"muted\">n</p>");
}

}  // namespace
}  // namespace sorvenix::kit
