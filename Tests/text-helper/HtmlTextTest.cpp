// HTML documents to text: what a page does not show is left out, entities
// come out as characters, markup characters never turn into tags.
#include "text-helper/Readers/HtmlText.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace readers = sorvenix::readers;

namespace {

// Entities are decoded once, after the tags are gone: "&amp;lt;" ends as "&lt;", and "&lt;b&gt;"
// ends as a visible "<b>". A second round of decoding or a later removal of tags would break that
// row. Character number zero becomes the replacement character U+FFFD, while an unknown name stays
// as written.
TEST(HtmlText, DocumentsGiveTheirReadableText) {
  // Closing tags may differ in case from their opening ones, as the script row shows. Empty
  // paragraphs between a and b leave one blank line however many there are. An unclosed script
  // swallows all that follows, so "hidden" must not appear.
  const struct {
    const char* name;
    std::string html;
    std::string expected;
  } cases[] = {
      {"blocks and breaks", "<div>one</div><p>two<br>three<BR/>four</p><h2>five</h2>", "one\ntwo\nthree\nfour\nfive"},
      {"list items", "<ul><li>a</li><li class=x>b</li></ul>", "\xE2\x80\xA2 a\n\xE2\x80\xA2 b"},
      {"script, style, comments and title left out",
       "<html><head><title>Name</title><STYLE>p{}</STYLE></head><body><!-- <p>no</p> -->"
       "<script type=\"x\">if (a < b) document.write('<p>no</p>')</SCRIPT>yes</body></html>",
       "yes"},
      {"markup entities decoded after tags are gone", "<p>&lt;b&gt;bold&lt;/b&gt; &amp;lt; &#60;i&#x3E;</p>",
       "<b>bold</b> &lt; <i>"},
      {"numeric and named entities", "caf&#233; caf&#xE9; caf&eacute; &rsquo;q&rsquo; &#128512; &nbsp;x",
       "caf\xC3\xA9 caf\xC3\xA9 caf\xC3\xA9 \xE2\x80\x99q\xE2\x80\x99 \xF0\x9F\x98\x80  x"},
      {"unknown and broken entities stay", "&unknown; &#xZZ; & alone &#0;", "&unknown; &#xZZ; & alone \xEF\xBF\xBD"},
      {"blank lines collapse to one", "<p>a</p><p></p><p></p><p></p><p>b</p>", "a\n\nb"},
      {"a < that starts no tag is text", "1 < 2", "1 < 2"},
      {"an empty tag is text", "3 <> 4", "3 <> 4"},
      {"an unclosed script hides the rest", "shown<script>hidden", "shown"},
      {"a page without the usual tags is still HTML", "<body><section>a &amp; b</section>\n</body>", "a & b"},
      {"links keep their address", "<p>see <a href=\"https://e.org\">the site</a></p>", "see the site (https://e.org)"},
      {"line breaks inside tags, as DocBook writes them",
       "<H1\n>Title</H1\n><H3\nCLASS=\"AUTHOR\"\n>Author</H3\n><P\n>Text &copy; 2001</P\n>",
       "Title\nAuthor\nText \u00A9 2001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readers::htmlDocumentText(c.html), c.expected);
  }
}

// The machine's own DocBook pages, where installed: the authors stand on
// lines of their own and the copyright sign is a character.
TEST(HtmlText, DocumentationPageOfThisMachine) {
  const char* path = "/usr/share/doc/base-passwd/users-and-groups.html";
  std::ifstream in(path, std::ios::binary);
  if (!in) GTEST_SKIP() << path << " is not installed";
  // The extra parentheses around the first iterator keep the line from being read as the
  // declaration of a function. The two iterators take the file byte for byte, with no white space
  // skipped.
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string text = readers::htmlDocumentText(html);
  EXPECT_NE(text.find("Users and Groups in the Debian System\nJoey Hess\nColin Watson\nDavid Mandelberg\n"
                      "Copyright \u00A9 2001, 2002 Joey Hess"),
            std::string::npos)
      << text.substr(0, 400);
}

}  // namespace
