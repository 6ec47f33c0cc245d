/*
 * Feeds XML to expat in pieces and passes its callbacks on to an XmlEvents object, while TextSink
 * builds the bounded text such an object can write. The callbacks keep the stack of open element
 * names and leave out the contents of skipped elements. Whether an event throws, the part is
 * refused or the events are done, the parser is stopped first and read() then works out from the
 * saved state how to end.
 */
#include "text-helper/Readers/XmlText.hpp"

#include <expat.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <type_traits>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {
namespace {

// Pieces handed to the parser at a time.
constexpr std::size_t pieceBytes = std::size_t{1} << 20;

using Parser = std::unique_ptr<std::remove_pointer_t<XML_Parser>, void (*)(XML_Parser)>;

}  // namespace

// expat's callbacks, with access to the reader.
struct XmlPartCallbacks {
  static XmlPartReader& reader(void* data) { return *static_cast<XmlPartReader*>(data); }

  // expat may still call a handler or two once stopped; they find it so.
  static void stop(XmlPartReader& self, const char* refusal) {
    // Null stands for a stop that is no refusal: the events are done, or one of them threw.
    self.refusal_ = refusal;
    self.stopped_ = true;
    XML_StopParser(static_cast<XML_Parser>(self.parser_), XML_FALSE);
  }

  // Runs `event` unless stopped; nothing unwinds through expat: a failure
  // stops it and is thrown again once it has returned.
  template <typename Event>
  static void guarded(void* data, Event&& event) {
    // Exceptions must not cross expat's C frames, so they are stored here for read() to throw.
    XmlPartReader& self = reader(data);
    if (self.stopped_) return;
    try {
      event(self);
      if (!self.stopped_ && self.events_.done()) stop(self, nullptr);
    } catch (...) {
      self.failure_ = std::current_exception();
      stop(self, nullptr);
    }
  }

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    guarded(data, [&](XmlPartReader& self) {
      // Tested before the name is added, so exactly maxXmlDepth elements may be open.
      if (self.names_.size() >= maxXmlDepth) return stop(self, "nests too deeply");
      self.names_.emplace_back(localName(name));
      // Names are stacked even inside a skipped element, because end() finds its close by depth.
      // If b in a > b > c is refused, skipping_ is 2, c is not reported, and b's end at depth 2
      // resumes the events.
      if (self.skipping_ == 0 && !self.events_.start(self.names_.back(), attributes)) {
        self.skipping_ = self.names_.size();
      }
    });
  }

  static void end(void* data, const XML_Char*) {
    guarded(data, [](XmlPartReader& self) {
      if (self.skipping_ == 0 || self.skipping_ == self.names_.size()) {
        self.skipping_ = 0;
        self.events_.end(self.names_.back());
      }
      // Popped after the event, so that depth() and openName() still count the ending element.
      self.names_.pop_back();
    });
  }

  static void characters(void* data, const XML_Char* text, int length) {
    guarded(data, [&](XmlPartReader& self) {
      if (self.skipping_ == 0) self.events_.characters(std::string_view(text, static_cast<std::size_t>(length)));
    });
  }

  // An entity declared in the part could expand to any size ("billion
  // laughs"); office documents declare none.
  static void entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                     const XML_Char*, const XML_Char*) {
    XmlPartReader& self = reader(data);
    if (!self.stopped_) stop(self, "declares entities");
  }
};

void XmlPartReader::read(std::string_view bytes, std::string_view part) {
  const Parser parser(XML_ParserCreate(nullptr), XML_ParserFree);
  if (!parser) throw ReaderError("out of memory");
  parser_ = parser.get();
  names_.clear();
  skipping_ = 0;
  stopped_ = false;
  refusal_ = nullptr;
  failure_ = nullptr;
  XML_SetUserData(parser.get(), this);
  XML_SetElementHandler(parser.get(), XmlPartCallbacks::start, XmlPartCallbacks::end);
  XML_SetCharacterDataHandler(parser.get(), XmlPartCallbacks::characters);
  XML_SetEntityDeclHandler(parser.get(), XmlPartCallbacks::entity);
  for (std::size_t at = 0;;) {
    const std::size_t size = std::min(pieceBytes, bytes.size() - at);
    // Empty input still makes one final call, which lets expat report the missing document
    // element.
    const bool last = at + size == bytes.size();
    if (XML_Parse(parser.get(), bytes.data() + at, static_cast<int>(size), last) != XML_STATUS_OK) {
      // The order matters: every stop looks like an abort to expat, so a stored exception and a
      // refusal must be ruled out before an abort can mean done.
      if (failure_) std::rethrow_exception(failure_);
      if (refusal_) throw ReaderError(std::string(part) + " " + refusal_);
      if (XML_GetErrorCode(parser.get()) == XML_ERROR_ABORTED) return;
      throw ReaderError(std::string(part) +
                        " is not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(parser.get())));
    }
    if (last) return;
    at += size;
  }
}

std::size_t XmlEvents::depth() const { return reader_ ? reader_->depth() : 0; }

std::string_view XmlEvents::openName() const { return reader_ ? reader_->openName() : std::string_view(); }

std::string_view xmlAttribute(const char** attributes, std::string_view name) {
  // expat's list alternates names and values and ends with a null pointer.
  for (const char** at = attributes; at && at[0]; at += 2) {
    if (name == at[0]) return at[1];
  }
  return {};
}

std::string_view localName(std::string_view name) {
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void TextSink::text(std::string_view run) {
  if (run.empty()) return;
  if (!pending_.empty()) {
    out_.append(pending_);
    pending_.clear();
  }
  out_.append(run);
}

void TextSink::separator(char c) {
  // Held white space is capped as well, so endless empty paragraphs can't grow it past limit + 1
  // characters.
  if (!full() && pending_.size() < maxPending_) pending_.push_back(c);
}

char TextSink::last() {
  if (!pending_.empty()) return pending_.back();
  const std::string& out = out_.text();
  return out.empty() ? '\0' : out.back();
}

void TextSink::dropTrailing(char c) {
  while (!pending_.empty() && pending_.back() == c) pending_.pop_back();
  // If held characters remain, the text ends in something other than `c` and the taken part must
  // stay untouched.
  if (!pending_.empty() || full()) return;
  std::string& out = out_.text();
  while (!out.empty() && out.back() == c) out.pop_back();
}

void TextSink::paragraphEnd() {
  if (cellDepth_ == 0) return separator('\n');
  // Adds a space only after visible text, so empty paragraphs in a cell don't pile up spaces.
  const char c = last();
  if (c != '\0' && c != ' ' && c != '\t' && c != '\n') separator(' ');
}

void TextSink::cellEnd() {
  // Removes the space that the cell's last paragraph left behind.
  dropTrailing(' ');
  separator('\t');
  if (cellDepth_ > 0) --cellDepth_;
}

void TextSink::rowEnd() {
  // A row of "a" and an empty cell holds two tabs here; both go, leaving "a" and a line feed.
  dropTrailing('\t');
  separator('\n');
}

DocumentText TextSink::finish() && {
  // Held white space is simply never added; this trims what earlier runs brought in themselves.
  if (!full()) {
    std::string& out = out_.text();
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  }
  return std::move(out_).finish();
}

}  // namespace sorvenix::readers::detail
