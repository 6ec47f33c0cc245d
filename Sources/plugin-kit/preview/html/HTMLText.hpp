// HTMLText: the text operations on HTML that preview pages are built and
// read with, and that plug-ins use on HTML they receive.
//
//   looksLikeHTML  true when the text holds a tag of the recognised set:
//                  an opening br p div a span li ul ol html html-blob b i u
//                  strong em code small sup sub h1-h6 table tr td img (with
//                  or without attributes), or a closing p div a span li b i
//                  u strong em code h1-h6 td (white space before its ">"
//                  allowed); any letter case. "<x>",
//                  "<blockquote>", a lone "</ul>" or a bare "<" are not HTML.
//   plain          readable text: a text that does not look like HTML comes
//                  back unchanged (not even trimmed). Otherwise links become
//                  "label (url)" (only url when the label is empty or equals
//                  it, only the label for "mailto:" + label), br and the ends
//                  of p div li h1-h6 tr become line feeds, li starts with
//                  "• ", every other tag goes (a comment without ">" inside
//                  it goes whole), character references are decoded in one
//                  pass (Entities.hpp: "&eacute;", "&#x4E2D;", "&nbsp;" as a
//                  space; "&amp;lt;" gives "&lt;"), runs of three or more
//                  line feeds become two, and the result is trimmed
//                  (WhiteSpace.hpp). Closing tags may hold white space
//                  before their ">" ("</h1\n>", as DocBook writes them).
//   linked         escape, then every address beginning "http://" or
//                  "https://" (lower case only) becomes <a href="A">A</a>;
//                  an address runs until white space, "<" or a double quote
//                  of the source, so a following full stop, ")" or entity
//                  belongs to it.
//   escape         & < > and the double quote as &amp; &lt; &gt; &quot;; the
//                  apostrophe stays, so the result is safe in element content
//                  and in double-quoted attributes, not in single-quoted ones.
//   unescape       &lt; &gt; &quot; &amp; back, in that order, in one pass
//                  each: unescape(escape(s)) == s, and "&amp;lt;" gives "&lt;".
//
// Patterns are ICU's (BoundedRegex.hpp). A step of plain or linked whose
// pattern runs out of its work bound is left out, as if its pattern did not
// compile: its input passes through. looksLikeHTML is then false.
//
// None fails. Bytes that are not well-formed UTF-8 pass through.
// Threads: pure functions, callable from every thread at once.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::kit {

struct HTMLText {
  HTMLText() = delete;

  static bool looksLikeHTML(std::string_view text);
  static std::string plain(std::string_view html);
  static std::string linked(std::string_view text);
  static std::string escape(std::string_view text);
  static std::string unescape(std::string_view text);
};

}  // namespace sorvenix::kit
