// Pages of 512 KiB (the host's cap on a preview page) made to drive the
// patterns into quadratic backtracking: every pass must end soon and take
// its fallback, without overflowing a stack; well-formed pages of the same
// size must still be converted in full.
#include <gtest/gtest.h>

#include <string>

#include "plugin-kit/preview/PreviewContent.hpp"
#include "plugin-kit/preview/html/HTMLText.hpp"

namespace sorvenix::kit {
namespace {

constexpr std::size_t pageBytes = 512 * 1024;

std::string repeated(const std::string& unit, std::size_t bytes = pageBytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

TEST(HostilePages, EveryPassEndsOnUnclosedMarkup) {
  // Without any ">", every tag pattern scans to the end of the page from
  // each "<"; links without "</a>" do the same for the link pattern.
  for (const std::string unit :
       {"<a href=\"x\" <p <li <br <body <title <!-- </td> <td http:// \n", "<a href=\"x\">y"}) {
    SCOPED_TRACE(unit);
    const std::string markup = repeated(unit);
    HTMLText::looksLikeHTML(markup);
    EXPECT_FALSE(HTMLText::plain("<b>x</b>" + markup).empty());
    HTMLText::linked(markup);
    PreviewContent::fromPage(markup);
    const auto content =
        PreviewContent::fromPage("<html><title>T</title><body><h1>T</h1><p>start</p>" + markup + "</body>");
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(content->title, "T");
  }
}

TEST(HostilePages, AStepThatRunsOutIsLeftOutAndTheOthersStillRun) {
  // Links never closed: the link step runs out and passes its input on; the
  // tags still go.
  EXPECT_EQ(HTMLText::plain("<b>x</b>" + repeated("<a href=\"u\">")), "x");
  // No body element can be found in time: no content.
  EXPECT_FALSE(PreviewContent::fromPage(repeated("<body ")).has_value());
}

TEST(HostilePages, LargeWellFormedPagesAreConvertedInFull) {
  const std::string paragraph =
      "<p class=\"x\">Some <b>bold</b> text and <a href=\"https://e.org/a\">a link</a>, "
      "<a href='mailto:x@e.org'>x@e.org</a>.</p>\n<ul><li>item</li></ul><table><tr><td>a</td><td>b</td></tr></table>";
  const std::string body = repeated(paragraph);
  const std::size_t copies = body.size() / paragraph.size();

  const std::string text = HTMLText::plain(body);
  EXPECT_EQ(text.find('<'), std::string::npos);
  std::size_t links = 0;
  for (std::size_t at = 0; (at = text.find("a link (https://e.org/a)", at)) != std::string::npos; ++at) ++links;
  EXPECT_EQ(links, copies);

  const auto content = PreviewContent::fromPage("<title>T</title><body>" + body + "</body>");
  ASSERT_TRUE(content.has_value());
  ASSERT_EQ(content->blocks.size(), 1u);
  const std::string& read = *content->blocks[0].text;
  std::size_t cells = 0;
  for (std::size_t at = 0; (at = read.find("a \u00B7 b", at)) != std::string::npos; ++at) ++cells;
  EXPECT_EQ(cells, copies);

  const std::string linkedText = HTMLText::linked(repeated("see https://e.org/page?x=1 and "));
  EXPECT_NE(linkedText.rfind("<a href=\"https://e.org/page?x=1\">"), std::string::npos);
  EXPECT_EQ(linkedText.find("https://e.org/page?x=1 and"), std::string::npos);  // every address linked
}

}  // namespace
}  // namespace sorvenix::kit
