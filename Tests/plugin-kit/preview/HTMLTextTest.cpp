// The HTML text operations, one table of inputs and results.
#include "plugin-kit/preview/html/HTMLText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sorvenix::kit {
namespace {

enum class Op { looksLikeHTML, plain, linked, escape, unescape };

std::string run(Op op, const std::string& input) {
  switch (op) {
    case Op::looksLikeHTML:
      return HTMLText::looksLikeHTML(input) ? "true" : "false";
    case Op::plain:
      return HTMLText::plain(input);
    case Op::linked:
      return HTMLText::linked(input);
    case Op::escape:
      return HTMLText::escape(input);
    case Op::unescape:
      return HTMLText::unescape(input);
  }
  return {};
}

const char* nameOf(Op op) {
  constexpr const char* names[] = {"looksLikeHTML", "plain", "linked", "escape", "unescape"};
  return names[static_cast<int>(op)];
}

TEST(HTMLText, OperationsGiveTheirTexts) {
  const struct {
    Op op;
    std::string input;
    std::string expected;
  } cases[] = {
      // Recognised tags.
      {Op::looksLikeHTML, "<BR>", "true"},
      {Op::looksLikeHTML, "<br/>", "true"},
      {Op::looksLikeHTML, "<img src=x>", "true"},
      {Op::looksLikeHTML, "<html-blob>", "true"},
      {Op::looksLikeHTML, "<h6 id=a>", "true"},
      {Op::looksLikeHTML, "x</td>", "true"},
      {Op::looksLikeHTML, "x</TD\n>", "true"},  // white space before ">", as DocBook writes
      {Op::looksLikeHTML, "</ul>", "false"},
      {Op::looksLikeHTML, "<h7>", "false"},
      {Op::looksLikeHTML, "<bold>", "false"},
      {Op::looksLikeHTML, "<x>", "false"},
      {Op::looksLikeHTML, "<blockquote>", "false"},
      {Op::looksLikeHTML, "a < b > c", "false"},
      {Op::looksLikeHTML, "", "false"},

      // Text that is not HTML comes back as it is, untrimmed and undecoded.
      {Op::plain, "Fish & chips <3", "Fish & chips <3"},
      {Op::plain, " &amp; \n", " &amp; \n"},
      {Op::plain, "", ""},
      // Block ends, breaks and list items.
      {Op::plain, " <p>a</p><p>b</p> ", "a\nb"},
      {Op::plain, "<P>a</P><DIV>b</DIV><h3>c</h3>d", "a\nb\nc\nd"},
      {Op::plain, "a<br/>b<BR />c", "a\nb\nc"},
      {Op::plain, "<ul><li>one</li><li class=x>two</li></ul>", "\u2022 one\n\u2022 two"},
      {Op::plain, "<b>x</b><br><br><br><br>y", "x\n\ny"},
      // Links.
      {Op::plain, "<p><a href=\"https://e.org/x\">Docs</a></p>", "Docs (https://e.org/x)"},
      {Op::plain, "<a href=\"https://e.org\">https://e.org</a>", "https://e.org"},
      {Op::plain, "<a href=\"mailto:ann@e.org\">ann@e.org</a>", "ann@e.org"},
      {Op::plain, "<a href=\"https://e.org/i\"><img src=\"i.png\"></a>", "https://e.org/i"},
      {Op::plain, "<A class=k HREF = 'https://e.org'>Site</A>", "Site (https://e.org)"},
      {Op::plain, "<a href=\"u\"> <b>two</b>\nlines </a>", "two\nlines (u)"},
      {Op::plain, "<a href=\"&amp;\">x</a>", "x (&)"},  // the address goes in as written, then entities
      {Op::plain, "<a name=\"top\">Top</a>", "Top"},    // no address: just a tag
      // Closing tags with white space before ">": blocks stay apart.
      {Op::plain, "<H1\n>Title</H1\n><H3\nCLASS=\"AUTHOR\"\n>Author</H3\n>", "Title\nAuthor"},
      {Op::plain, "<P\n>a</P\n><DIV\n>b</DIV \n>c<BR\n>d", "a\nb\nc\nd"},
      {Op::plain, "<A\nHREF=\"x.html\"\n>Next</A\n>", "Next (x.html)"},
      // Character references: one pass, so what one gives is not read again.
      {Op::plain, "<p>x&nbsp;&lt;&gt;&quot;&#39;&apos;&amp;</p>", "x <>\"''&"},
      {Op::plain, "<p>&amp;lt;</p>", "&lt;"},
      {Op::plain, "<p>&lt;b&gt;x&lt;/b&gt;</p>", "<b>x</b>"},
      {Op::plain, "<p>&#8217; &eacute; &Eacute;&copy;&mdash;&hellip;</p>", "\u2019 \u00E9 \u00C9\u00A9\u2014\u2026"},
      {Op::plain, "<p>&#x4E2D;&#X6587; &#233;&#00233;</p>", "\u4E2D\u6587 \u00E9\u00E9"},
      {Op::plain, "<p>&NotEqualTilde;</p>", "\u2242\u0338"},           // two characters
      {Op::plain, "<p>&#150;&#128;&#129;</p>", "\u2013\u20AC\u0081"},  // 128-159 as Windows-1252
      {Op::plain, "<p>&#0;&#xD800;&#x110000;&#99999999999;</p>", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {Op::plain, "<p>&bogus; &eacute &#; &#x; &#12a; AT&T &amp</p>", "&bogus; &eacute &#; &#x; &#12a; AT&T &amp"},
      {Op::plain, "<p>&EACUTE; &Amp;</p>", "&EACUTE; &Amp;"},  // names are case-sensitive
      // Every other tag goes; a comment goes whole when it holds no ">".
      {Op::plain, "<p>a</p><!--sorvenix-preview:eyJ0aXRsZSI6ImEifQ==-->", "a"},
      {Op::plain, "<span style=\"x\">a</span><custom>b</custom>", "ab"},
      // Unicode white space is trimmed, inner space is kept.
      {Op::plain, "\u2028\u00A0<b>a  b</b>\u0085\u3000\t", "a  b"},
      // Bytes that are not UTF-8 pass through.
      {Op::plain, "<b>\xFF</b>", "\xFF"},

      {Op::linked, "see https://e.org.", "see <a href=\"https://e.org.\">https://e.org.</a>"},
      {Op::linked, "(https://e.org)", "(<a href=\"https://e.org)\">https://e.org)</a>"},
      {Op::linked, "https://e.org/?a=1&b=2", "<a href=\"https://e.org/?a=1&amp;b=2\">https://e.org/?a=1&amp;b=2</a>"},
      {Op::linked, "https://e.org<b>", "<a href=\"https://e.org&lt;b&gt;\">https://e.org&lt;b&gt;</a>"},
      {Op::linked, "\"http://e.org\"", "&quot;<a href=\"http://e.org&quot;\">http://e.org&quot;</a>"},
      {Op::linked, "http://a\thttp://b", "<a href=\"http://a\">http://a</a>\t<a href=\"http://b\">http://b</a>"},
      {Op::linked, "HTTPS://E.ORG ftp://e.org http:/x", "HTTPS://E.ORG ftp://e.org http:/x"},
      {Op::linked, "a <b> & c's", "a &lt;b&gt; &amp; c's"},
      {Op::linked, "", ""},

      {Op::escape, "it's \"q\"", "it's &quot;q&quot;"},
      {Op::escape, "<a&b>", "&lt;a&amp;b&gt;"},
      {Op::escape, "&amp;", "&amp;amp;"},
      {Op::escape, "", ""},

      {Op::unescape, "&amp;lt;", "&lt;"},
      {Op::unescape, "&lt;&gt;&quot;&amp;&#39;&apos;&nbsp;", "<>\"&&#39;&apos;&nbsp;"},
      {Op::unescape, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.op, c.input), c.expected) << nameOf(c.op) << " of \"" << c.input << "\"";
  }
}

TEST(HTMLText, UnescapeUndoesEscape) {
  for (const std::string s : {"", "plain", "&amp;", "&lt;x&gt;", "\"'<>&", "&&;;&quot", "caf\xC3\xA9 &#39;"}) {
    EXPECT_EQ(HTMLText::unescape(HTMLText::escape(s)), s) << s;
  }
}

}  // namespace
}  // namespace sorvenix::kit
