// OpenDocument text, spreadsheets and presentations: a zip archive whose
// content.xml holds the text in text:p and text:h paragraphs. Inside a
// paragraph, runs of white space in the XML are one space (ODF 1.2, 6.1.2);
// text:s, text:tab and text:line-break stand for the literal ones.
#include <charconv>

#include "text-helper/Readers/Formats.hpp"
#include "text-helper/Readers/XmlText.hpp"
#include "text-helper/Readers/ZipParts.hpp"

namespace sorvenix::readers::detail {
namespace {

// A text:s element stands for this many spaces at most; its count is outside
// input.
constexpr unsigned maxSpaceRun = 1000;

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

class ParagraphText {
 public:
  explicit ParagraphText(TextSink& sink) : sink_(sink) {}

  void paragraphStart() {
    ++depth_;
    hasText_ = false;
    pendingSpace_ = false;
  }
  void paragraphEnd() {
    if (depth_ > 0) --depth_;
    pendingSpace_ = false;
    sink_.paragraphEnd();
  }
  bool inParagraph() const { return depth_ > 0; }

  // XML character data: white space collapsed, leading white space dropped.
  void characters(std::string_view data) {
    std::size_t i = 0;
    while (i < data.size()) {
      if (isXmlSpace(data[i])) {
        pendingSpace_ = hasText_;
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < data.size() && !isXmlSpace(data[end])) ++end;
      emit(data.substr(i, end - i));
      i = end;
    }
  }

  void literal(std::string_view text) { emit(text); }

 private:
  void emit(std::string_view text) {
    if (pendingSpace_) sink_.text(" ");
    pendingSpace_ = false;
    sink_.text(text);
    hasText_ = true;
  }

  TextSink& sink_;
  int depth_ = 0;
  bool hasText_ = false;
  bool pendingSpace_ = false;
};

unsigned spaceCount(const char** attributes) {
  const std::string_view count = xmlAttribute(attributes, "text:c");
  unsigned n = 1;
  if (!count.empty()) std::from_chars(count.data(), count.data() + count.size(), n);
  return n < maxSpaceRun ? n : maxSpaceRun;
}

// The events of content.xml: paragraphs, their text and the literal white
// space, tables; tracked deletions, comments and speaker notes are not the
// text.
class ContentEvents final : public XmlEvents {
 public:
  explicit ContentEvents(TextSink& sink) : sink_(sink), paragraph_(sink) {}

  bool start(std::string_view name, const char** attributes) override {
    if (name == "tracked-changes" || name == "annotation" || name == "notes") return false;
    if (name == "p" || name == "h")
      paragraph_.paragraphStart();
    else if (name == "s")
      paragraph_.literal(std::string(spaceCount(attributes), ' '));
    else if (name == "tab")
      paragraph_.literal("\t");
    else if (name == "line-break")
      paragraph_.literal("\n");
    else if (name == "table-cell" || name == "covered-table-cell")
      sink_.cellStart();
    return true;
  }

  void end(std::string_view name) override {
    if (name == "p" || name == "h")
      paragraph_.paragraphEnd();
    else if (name == "table-cell" || name == "covered-table-cell")
      sink_.cellEnd();
    else if (name == "table-row")
      sink_.rowEnd();
    else if (name == "page")
      sink_.lineBreak();
  }

  void characters(std::string_view data) override {
    if (paragraph_.inParagraph()) paragraph_.characters(data);
  }

  bool done() const override { return sink_.full(); }

 private:
  TextSink& sink_;
  ParagraphText paragraph_;
};

DocumentText contentText(const std::string& xml, const ReadLimits& limits) {
  TextSink sink(limits.maxTextBytes);
  ContentEvents events(sink);
  XmlPartReader(events).read(xml, "content.xml");
  return std::move(sink).finish();
}

}  // namespace

DocumentText openDocumentText(const std::string& path, const ReadLimits& limits) {
  auto parts = readZipParts(
      path, [](std::string_view name) { return name == "content.xml"; }, limits);
  const auto found = parts.find("content.xml");
  if (found == parts.end()) throw ReaderError("no content.xml in the document");
  return contentText(found->second, limits);
}

}  // namespace sorvenix::readers::detail
