// Text out of the XML parts of office documents. Internal to the readers.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace sorvenix::readers::detail {

// An XML part parsed without DTD processing (pugixml never expands entities
// it does not know). Throws ReaderError naming `part` when it is not
// well-formed.
pugi::xml_document parseXmlPart(std::string_view bytes, std::string_view part);

// The name of an element without its namespace prefix ("w:t" gives "t").
std::string_view localName(const pugi::xml_node& node);

// Visits the nodes below `root` depth-first without recursion, so deep
// nesting cannot exhaust the stack: enter(node) before a node's children,
// whose result says whether to descend into them, and leave(node) after
// them (right after enter when not descending).
template <typename Enter, typename Leave>
void walkXml(const pugi::xml_node& root, Enter&& enter, Leave&& leave) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (enter(node) && node.first_child()) {
      node = node.first_child();
      continue;
    }
    leave(node);
    while (!node.next_sibling()) {
      node = node.parent();
      if (!node || node == root) return;
      leave(node);
    }
    node = node.next_sibling();
  }
}

// Builds the plain text of a document: paragraphs end in a line feed, except
// inside a table cell, where they are joined by a space; cells end in a tab
// and rows in a line feed (empty cells at the end of a row leave nothing).
class TextSink {
 public:
  void text(std::string_view run) { out_.append(run); }
  void tab() { out_.push_back('\t'); }
  void lineBreak() { out_.push_back('\n'); }
  void paragraphEnd();
  void cellStart() { ++cellDepth_; }
  void cellEnd();
  void rowEnd();

  // The text, with the white space after its last line removed.
  std::string finish();

 private:
  std::string out_;
  int cellDepth_ = 0;
};

}  // namespace sorvenix::readers::detail
