// The RTF reader on small documents, one feature per case: the bytes of
// each case are RTF as word processors write it.
#include "text-helper/Readers/RtfText.hpp"

#include <gtest/gtest.h>

#include "text-helper/Readers/DocumentReader.hpp"

namespace readers = sorvenix::readers;

namespace {

// One row of the table below: the loop passes rtf to rtfPlainText and compares the text it returns
// with expected byte for byte, so a new feature of the reader needs just a new row. Non-ASCII
// characters in expected are spelled as their UTF-8 bytes.
struct RtfCase {
  // Shown beside a failed check, since the rows share one loop and thus one line number.
  const char* name;
  std::string rtf;
  // Some literals are split after a hex escape because \x takes in as many hex digits as follow
  // it: "\xC2\xA0" and "c" written as one literal would read as \xA0c.
  std::string expected;
};

TEST(RtfText, ControlWordsEscapesAndCodePages) {
  const RtfCase cases[] = {
      {"plain text and paragraphs", "{\\rtf1\\ansi Hello\\par World}", "Hello\nWorld"},
      {"line breaks in the source are not text", "{\\rtf1 one\r\ntwo\\line three}", "onetwo\nthree"},
      {"escaped braces and backslash", "{\\rtf1 a\\{b\\}c\\\\d}", "a{b}c\\d"},
      {"tab, non-breaking space and hyphen, dashes, quotes",
       "{\\rtf1 a\\tab b\\~c\\_d\\emdash\\endash\\lquote x\\rquote\\ldblquote y\\rdblquote\\bullet}",
       "a\tb\xC2\xA0"
       "c\xE2\x80\x91"
       "d\xE2\x80\x94\xE2\x80\x93\xE2\x80\x98x\xE2\x80\x99\xE2\x80\x9Cy\xE2\x80\x9D\xE2\x80\xA2"},
      {"\\'hh in Windows-1252 by default", "{\\rtf1\\ansi caf\\'e9 \\'93q\\'94}",
       "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\\ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
       "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"\\mac", "{\\rtf1\\mac \\'8e}", "\xC3\xA9"},
      {"font charset 128 selects Shift-JIS, two bytes a character",
       "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil\\fcharset128 MS Gothic;}}"
       "caf\\'e9 {\\f1 \\'82\\'a0\\'82\\'a2}\\'e9}",
       "caf\xC3\xA9 \xE3\x81\x82\xE3\x81\x84\xC3\xA9"},
      {"a byte the code page does not map", "{\\rtf1\\ansicpg932 \\'82\\'a0\\'ff}", "\xE3\x81\x82\xEF\xBF\xBD"},
      {"an unknown code page reads as Windows-1252", "{\\rtf1\\ansicpg99999 \\'e9}", "\xC3\xA9"},
      {"\\uN skips one fallback character", "{\\rtf1 na\\u239?ve \\u8364\\'80}", "na\xC3\xAFve \xE2\x82\xAC"},
      {"\\uc2 skips two, \\uc0 none", "{\\rtf1{\\uc2 \\u26085\\'93\\'fa}{\\uc0 \\u26412 x}}",
       "\xE6\x97\xA5\xE6\x9C\xACx"},
      {"\\uc is per group", "{\\rtf1{\\uc2 a}\\u233?b}",
       "a\xC3\xA9"
       "b"},
      {"a control word counts as one fallback character", "{\\rtf1 \\u233\\emdash b}",
       "\xC3\xA9"
       "b"},
      {"negative \\uN", "{\\rtf1 \\u-3913?}", "\xEF\x82\xB7"},
      {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},
      {"lone surrogate", "{\\rtf1 \\u-10179?x}", "\xEF\xBF\xBDx"},
      {"skipping stops at the group's end", "{\\rtf1{\\uc3\\u233}x}", "\xC3\xA9x"},
      {"tables", "{\\rtf1 a\\cell b\\cell\\row c\\cell\\row}", "a\tb\nc"},
      {"ignorable destinations", "{\\rtf1{\\*\\generator Writer;}{\\*\\bkmkstart x}seen{\\*\\unknown {nested} text}}",
       "seen"},
      {"tables of the header and document info",
       "{\\rtf1{\\fonttbl{\\f0 Times;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
       "{\\info{\\title T}{\\author A}}body}",
       "body"},
      {"headers, footers and pictures", "{\\rtf1{\\header head}{\\footer foot}{\\pict\\pngblip 89504e47}text}", "text"},
      {"field instruction left out, result kept",
       "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}", "link"},
      {"\\bin data is stepped over", "{\\rtf1 a{\\*\\blob\\bin4 }{}\\}b}", "ab"},
      {"text after the document's end is ignored", "{\\rtf1 in} out", "in"},
      {"unclosed groups end with the input", "{\\rtf1 open{\\b bold", "openbold"},
  };
  for (const RtfCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readers::rtfPlainText(c.rtf).text, c.expected);
  }
}

TEST(RtfText, ForeignAndHostileInputIsRefused) {
  // Input without the \rtf header throws instead of coming back as empty or raw text.
  EXPECT_THROW(readers::rtfPlainText("plain text"), readers::ReaderError);
  EXPECT_THROW(readers::rtfPlainText("{\\rtx1 a}"), readers::ReaderError);
  // Groups nested this deep are refused with an error; 501 levels, in the next check, are still
  // read. A change to the nesting limit has to stay between the two.
  EXPECT_THROW(readers::rtfPlainText("{\\rtf1 " + std::string(100000, '{')), readers::ReaderError);
  EXPECT_EQ(readers::rtfPlainText("{\\rtf1 " + std::string(500, '{') + "deep" + std::string(501, '}')).text, "deep");
  // The byte count of \bin goes far beyond the input: the rest, x included, is taken as data, and
  // reading ends without an error.
  EXPECT_EQ(readers::rtfPlainText("{\\rtf1 \\bin999999999 x}").text, "");
  // The input ends inside the escape, before its two hex digits.
  EXPECT_EQ(readers::rtfPlainText("{\\rtf1 \\'").text, "");
}

}  // namespace
