// The readable text of an HTML document.
//
// htmlDocumentText removes what is not the page's text (comments, script and
// style elements, the title, which names the page) and hands the rest to
// the plug-in kit's HTMLText::plain, always as HTML (a file of HTML is HTML
// also when none of the tags that plain recognises occurs in it): tags
// stripped, links as "label (address)", br and the ends of p, div, li, h1-h6
// and tr as line feeds (also when written "</h1\n>"), li as "• ", character
// references decoded (&eacute; &#233; &rsquo; ...), runs of three or more
// line feeds made two, the result trimmed.
//
// A pure function on bytes; the bytes are passed through (callers repair
// UTF-8 where they need to).
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::readers {

std::string htmlDocumentText(std::string_view html);

}  // namespace sorvenix::readers
