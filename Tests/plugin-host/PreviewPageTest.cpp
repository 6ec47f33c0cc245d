/*
 * Pins down the HTML the host shows as an item's preview, from the fixed head with its policy and
 * style sheet to the cleaned body. The sanitizer is tested by exact output on small snippets, on
 * input built to make it slow and on ordinary pages near the size limit. The fallback page, made
 * from plain fields when called for, is checked by parsing it back with PreviewContent::fromPage,
 * so these tests also depend on the two agreeing on the embedded content.
 */
#include "plugin-host/PreviewPage.hpp"

#include <gtest/gtest.h>

#include <string>

#include "plugin-kit/preview/PreviewContent.hpp"

namespace sorvenix::host {
namespace {

using Block = kit::PreviewContent::Block;

// Ends right after the opening quote of the item's address, so whatever follows it in a page is
// the address itself. The policy blocks everything but inline styles and data: images, which
// leaves scripts no source to run from.
constexpr std::string_view head =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
    "content=\"default-src 'none'; style-src 'unsafe-inline'; img-src data:\"><meta name=\"sorvenix-item\" content=\"";

// Takes the first opening mark and the first closing mark after it. A missing opening mark gives a
// readable text instead of an exception, so the failed comparison shows what was absent; without a
// closing mark the rest of the text is returned.
std::string between(const std::string& text, std::string_view open, std::string_view close) {
  const std::size_t start = text.find(open);
  if (start == std::string::npos) return "(missing " + std::string(open) + ")";
  const std::size_t end = text.find(close, start + open.size());
  return text.substr(start + open.size(), end - start - open.size());
}

TEST(PreviewPage, PageWrapsTheSanitizedBodyInTheFixedHead) {
  const std::string page = PreviewPage::page("Lunch", "item://com.example.cal/42", "<p onclick=\"x()\">Hi</p>");
  EXPECT_EQ(page.substr(0, head.size()), head);
  EXPECT_EQ(between(page, head, "\""), "item://com.example.cal/42");
  EXPECT_EQ(between(page, "<title>", "</title>"), "Lunch");
  const std::string tail = "</style></head><body><p>Hi</p></body></html>";
  // Only the end is compared, as the style sheet lies between the head and this tail. The onclick
  // of the input is gone, which shows that page() sanitizes the body itself.
  EXPECT_EQ(page.substr(page.size() - tail.size()), tail);
}

TEST(PreviewPage, StyleSheetIsTheHostsOwn) {
  const std::string sheet = between(PreviewPage::page("", "", ""), "<style>", "</style>");
  // The exact length makes a change to the sheet's size fail here, even in rules that the samples
  // below don't cover. Update it together with the sheet.
  EXPECT_EQ(sheet.size(), 1967u);
  EXPECT_EQ(sheet.substr(0, 42), ":root { color-scheme: light dark; --ink: #");
  EXPECT_NE(sheet.find(" @media (prefers-color-scheme: dark) { :root { --ink: #f5f5f7; --soft: #98989d; "
                       "--line: rgba(255,255,255,.11); --card: rgba(255,255,255,.06); --page: #1c1c1e; } } body { "),
            std::string::npos);
  EXPECT_TRUE(
      sheet.ends_with(" .check.done { background: var(--accent); border-color: var(--accent); color: white; }"));
}

TEST(PreviewPage, TitleAndAddressCannotLeaveTheirPlaces) {
  const std::string page = PreviewPage::page("</title><script>x()</script>&", "a\"><script>y()</script>", "");
  // The search stops at the first quote followed by ">". An unescaped address would end it after
  // "a", so getting the whole escaped text back proves that the address stayed inside its
  // attribute.
  EXPECT_EQ(between(page, head, "\">"), "a&quot;&gt;&lt;script&gt;y()&lt;/script&gt;");
  EXPECT_EQ(between(page, "<title>", "</title>"), "&lt;/title&gt;&lt;script&gt;x()&lt;/script&gt;&amp;");
  // The body is empty, so a script tag found anywhere could only have come from the title or the
  // address.
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(PreviewPage, SanitizerRemovesActiveParts) {
  struct Case {
    std::string_view html;
    std::string_view sanitized;
  };
  // The rules work on text patterns, not on parsed elements. So "say onward = now, then stop"
  // loses "onward = now," although no tag is near, while "scripted forms" and "<formula>" stay
  // because only whole element names count.
  const Case cases[] = {
      // Elements with their content, up to the nearest closing tag of the
      // same name, in any case and spacing.
      {"<p>a</p><script type=\"x\">alert(1)</script><p>b</p>", "<p>a</p><p>b</p>"},
      {"a< SCRIPT >x</script\n>b<Script>y< / sCrIpT >c", "abc"},
      {"<form action=\"/q\"><input name=\"q\"><button>Go</button></form>after", "after"},
      {"<iframe src=\"x\"></iframe><object data=\"x\"><embed src=\"y\"></object>z", "z"},
      // A lone tag goes by itself; what follows it stays.
      {"<p>a<iframe src=\"https://e.org\">after</p>", "<p>aafter</p>"},
      {"<div><input type=\"text\">kept<link rel=\"x\"><meta x></div>", "<div>kept</div>"},
      {"<p>x</script></p>", "<p>x</p>"},
      // Event handlers go, their element and other attributes stay.
      {"<img src=\"a.png\" onerror=\"alert(1)\">", "<img src=\"a.png\">"},
      {"<b ONMOUSEOVER='x()' class=c onclick=y()>t</b>", "<b class=c>t</b>"},
      {"say onward = now, then stop", "say then stop"},
      // Script links point to "#", whatever the quoting and case.
      {"<a href=\"javascript:alert(1)\">x</a>", "<a href=\"#\">x</a>"},
      {"<a href='JavaScript:alert(1)'>x</a>", "<a href=\"#\">x</a>"},
      {"<a href=javascript:alert(1)>x</a>", "<a href=\"#\">x</a>"},
      {"<img src = \" vbscript:x\">", "<img src=\"#\">"},
      {"<a href=\"https://e.org/javascript:x\">ok</a>", "<a href=\"https://e.org/javascript:x\">ok</a>"},
      // Comments, and the content marker in one, are not touched.
      {"<h1>T</h1><!--sorvenix-preview:eyJ0aXRsZSI6ImEifQ==-->",
       "<h1>T</h1><!--sorvenix-preview:eyJ0aXRsZSI6ImEifQ==-->"},
      {"<p>scripted forms</p><formula>", "<p>scripted forms</p><formula>"},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewPage::sanitized(c.html), c.sanitized) << c.html;
}

TEST(PreviewPage, MarkupThatWouldRunLongIsShownAsText) {
  // Each would hold a pass for minutes: an opening tag scanned to the end of
  // the page from every "<", or a run of white space after an attribute name
  // split in every way between the patterns around it.
  const auto page = [](std::string_view start, std::string_view unit) {
    // The bold start shows which way the page went: normal sanitizing would keep the tag, showing
    // it as text escapes it. The filler runs until the page reaches maxHTML, and "end" comes after
    // it to reveal any cut.
    std::string text = "<b>bold</b>" + std::string(start);
    while (text.size() < PreviewPage::maxHTML) text += unit;
    return text + "end";
  };
  for (const std::string& hostile :
       {page("", "<script"), page("", "<form <p>"), page("", "<link "), page("<a href", " ")}) {
    const std::string sanitized = PreviewPage::sanitized(hostile);
    const std::string_view escaped = "&lt;b&gt;bold&lt;/b&gt;";
    EXPECT_EQ(sanitized.substr(0, escaped.size()), escaped);
    EXPECT_EQ(sanitized.substr(sanitized.size() - 3), "end");
  }
}

TEST(PreviewPage, LargeOrdinaryPagesAreSanitizedInFull) {
  // Mixes a long run of spaces, a script holding a "<p>" in a string, handlers and a script link.
  // These resemble the hostile patterns above but are harmless in this amount, so they must not
  // trigger the fallback to plain text.
  const std::string unit =
      "                                        <p class=\"x\" onclick=\"f()\">Some <b>bold</b> text and <a "
      "href=\"javascript:f()\">a link</a>.</p>\n"
      "<script>var x = '<p>';</script><img src=\"data:image/png;base64,AAAA\" onerror=alert(1)>\n";
  const std::string expected =
      "                                        <p class=\"x\">Some <b>bold</b> text and <a href=\"#\">a link</a>.</p>\n"
      "<img src=\"data:image/png;base64,AAAA\">\n";
  std::string page;
  std::string sanitized;
  // Adds whole units only while they fit, so the page never exceeds maxHTML and the expected text
  // grows in step with it.
  while (page.size() + unit.size() <= PreviewPage::maxHTML) {
    page += unit;
    sanitized += expected;
  }
  // A plain truth check keeps a failure from printing two huge pages.
  EXPECT_TRUE(PreviewPage::sanitized(page) == sanitized);
}

TEST(PreviewPage, FallbackSkipsBlankAndTitleLinesAtTheTop) {
  struct Case {
    std::string_view title;
    std::string_view text;
    std::optional<std::string> body;  // the text block; none when nothing is left
  };
  // Lines are compared with the title with white space ignored, so "TeamLunch" and "Team\tLunch"
  // both count as "Team Lunch", but "Team Lunch later" doesn't. Skipping stops at the first other
  // line: "Notes" below "Groceries" stays. HTML input is turned into text first, which makes its
  // heading a title line too.
  const Case cases[] = {
      {"Team  Lunch", "\n  \nTeam Lunch \n\nBring slides\n\nRoom 4", "Bring slides\n\nRoom 4"},
      {"Team Lunch", "TeamLunch\nTeam\tLunch\nTeam Lunch later", "Team Lunch later"},
      {"Notes", "Groceries\nNotes", "Groceries\nNotes"},
      {"Notes", "\n Notes\n", std::nullopt},
      {"Page", "<h1>Page</h1><p>Body &amp; more</p>", "Body & more"},
  };
  for (const Case& c : cases) {
    const auto content =
        kit::PreviewContent::fromPage(PreviewPage::fallback(c.title, "Note", std::nullopt, c.text, false));
    ASSERT_TRUE(content.has_value()) << c.text;
    EXPECT_EQ(content->title, c.title);
    std::vector<Block> blocks;
    // When nothing is left there must be no block at all, rather than an empty one.
    if (c.body) blocks.push_back(Block{.kind = Block::Kind::text, .text = c.body});
    EXPECT_EQ(content->blocks, blocks) << c.text;
  }
}

TEST(PreviewPage, FallbackSubtitleLineAndTruncationNote) {
  // The separator comes with every subtitle there is, an empty one too.
  const std::vector<std::pair<std::optional<std::string>, std::string>> subtitles = {
      {"Work", "Event \u00B7 Work"}, {"", "Event \u00B7 "}, {std::nullopt, "Event"}};
  for (const auto& [subtitle, line] : subtitles) {
    const auto content = kit::PreviewContent::fromPage(PreviewPage::fallback("T", "Event", subtitle, "x", false));
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->subtitle, line);
  }

  const std::string cut = PreviewPage::fallback("T", "Event", std::nullopt, "x", true);
  const std::string note =
      "<p class=\"muted\">Too long to show all of it here: this is the beginning. Open it to see the rest.</p>";
  // The note has to stand directly before the embedded content marker.
  EXPECT_EQ(cut.substr(cut.find(kit::PreviewContent::opening) - note.size(), note.size()), note);
  // The marker of the uncut page sits exactly where the note starts in the cut one, so the page
  // before that point has the same length with and without truncation.
  EXPECT_EQ(cut.find(note),
            PreviewPage::fallback("T", "Event", std::nullopt, "x", false).find(kit::PreviewContent::opening));
}

}  // namespace
}  // namespace sorvenix::host
