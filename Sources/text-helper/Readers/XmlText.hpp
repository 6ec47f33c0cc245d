// Text out of the XML parts of office documents. Internal to the readers.
//
// A part is read as a stream of events (expat), never built into a tree: a
// tree costs some sixteen times a part of empty elements, and the text of
// a part is found in one pass anyway. What a reader keeps of a part is
// bounded by the part's bytes and by the text's bound.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "text-helper/Readers/BoundedText.hpp"

namespace sorvenix::readers::detail {

// Deeper nesting is refused: an open element costs the parser memory until
// it ends, and documents nest a few dozen levels.
inline constexpr std::size_t maxXmlDepth = 4096;

class XmlPartReader;

// What a reader does with the events of a part.
class XmlEvents {
 public:
  virtual ~XmlEvents() = default;

  // An element starts: its name without namespace prefix ("w:t" gives "t")
  // and its attributes (name and value, by qualified name). False skips
  // everything inside it; its end() still comes.
  virtual bool start(std::string_view name, const char** attributes) = 0;

  // The element started last ends.
  virtual void end(std::string_view name) = 0;

  // Character data (text or CDATA) of the element open now, in pieces.
  virtual void characters(std::string_view data) = 0;

  // True once the reader wants nothing more of the part: it is read no further.
  virtual bool done() const { return false; }

 protected:
  // While an event runs (XmlPartReader): the number of open elements, the
  // one starting or ending included (the document element is at depth 1),
  // and the name (without prefix) of the innermost one: in start() and
  // end() the one starting or ending, in characters() the one that holds
  // the text.
  std::size_t depth() const;
  std::string_view openName() const;

 private:
  friend class XmlPartReader;
  const XmlPartReader* reader_ = nullptr;
};

// Reads XML parts into `events`, which must outlive it; one reader per
// events at a time, one part at a time, on one thread.
class XmlPartReader {
 public:
  explicit XmlPartReader(XmlEvents& events) : events_(events) { events.reader_ = this; }
  ~XmlPartReader() { events_.reader_ = nullptr; }
  XmlPartReader(const XmlPartReader&) = delete;
  XmlPartReader& operator=(const XmlPartReader&) = delete;

  // Reads the part `bytes`, without DTD processing, to its end or until
  // events.done(). Throws ReaderError naming `part` when it is not
  // well-formed, declares entities or nests deeper than maxXmlDepth.
  void read(std::string_view bytes, std::string_view part);

  std::size_t depth() const { return names_.size(); }
  std::string_view openName() const { return names_.empty() ? std::string_view() : names_.back(); }

 private:
  friend struct XmlPartCallbacks;

  XmlEvents& events_;
  void* parser_ = nullptr;          // expat's, during read()
  std::vector<std::string> names_;  // of the open elements
  std::size_t skipping_ = 0;        // depth of the element skipped, 0 for none
  bool stopped_ = false;
  const char* refusal_ = nullptr;  // why read() stopped, when it refused the part
  std::exception_ptr failure_;     // what an event threw
};

// The value of the attribute named `name` (qualified, "text:c") in an
// expat attribute list; empty when absent.
std::string_view xmlAttribute(const char** attributes, std::string_view name);

// The name of an element without its namespace prefix ("w:t" gives "t").
std::string_view localName(std::string_view name);

// Builds the plain text of a document: paragraphs end in a line feed, except
// inside a table cell, where they are joined by a space; cells end in a tab
// and rows in a line feed (empty cells at the end of a row leave nothing).
// Bounded (BoundedText): once full it takes nothing more. The white space
// that ends paragraphs, cells and rows is held until text follows, so that
// only text fills the bound, and the white space after the last line is
// left out.
class TextSink {
 public:
  explicit TextSink(std::size_t limit) : out_(limit), maxPending_(limit + 1) {}

  bool full() const { return out_.full(); }
  void text(std::string_view run);
  void tab() { separator('\t'); }
  void lineBreak() { separator('\n'); }
  void paragraphEnd();
  void cellStart() { ++cellDepth_; }
  void cellEnd();
  void rowEnd();

  // The text, with the white space after its last line removed unless cut.
  DocumentText finish() &&;

 private:
  void separator(char c);
  // The last character so far, held white space included; 0 for none.
  char last();
  // Removes the trailing characters `c` (held, then taken).
  void dropTrailing(char c);

  BoundedText out_;
  std::string pending_;  // white space held, up to what would fill the bound
  const std::size_t maxPending_;
  int cellDepth_ = 0;
};

}  // namespace sorvenix::readers::detail
