// Word, Excel and PowerPoint files: zip archives of XML parts. The text is in
// w:t runs of word/document.xml, a:t runs of ppt/slides/slideN.xml, and the
// cells of xl/worksheets/sheetN.xml, whose strings mostly sit in
// xl/sharedStrings.xml.
#include <algorithm>
#include <charconv>
#include <map>
#include <vector>

#include "text-helper/Readers/Formats.hpp"
#include "text-helper/Readers/XmlText.hpp"
#include "text-helper/Readers/ZipParts.hpp"

namespace sorvenix::readers::detail {
namespace {

using Parts = std::map<std::string, std::string, std::less<>>;

// N of "<prefix>N.xml", or -1.
long numberedPart(std::string_view name, std::string_view prefix) {
  // The number is what stands between prefix and ".xml": "ppt/slides/slide12.xml" has 22
  // characters, less 16 and 4 leaves the two of "12". All of it must parse, so "slide.xml",
  // "slide1a.xml" and a number too big for long give -1. A minus sign does parse, which is why
  // callers test for >= 0 and not for -1.
  if (!name.starts_with(prefix) || !name.ends_with(".xml")) return -1;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  long number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return -1;
  return number;
}

// The numbered parts in number order (slide2 before slide10).
std::vector<const std::string*> inNumberOrder(const Parts& parts, std::string_view prefix) {
  // The map runs in name order, where slide10 comes before slide2, hence the sort by number. The
  // pointers lead into parts, which must outlive the result.
  std::vector<std::pair<long, const std::string*>> numbered;
  for (const auto& [name, bytes] : parts) {
    if (const long n = numberedPart(name, prefix); n >= 0) numbered.emplace_back(n, &bytes);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<const std::string*> ordered;
  for (const auto& entry : numbered) ordered.push_back(entry.second);
  return ordered;
}

// Runs of text (w:t, a:t) with tabs, breaks, paragraphs and table cells.
// Deleted text, field codes and the fallback copy of alternate content are
// left out, so that nothing is read twice.
class WordprocessingEvents final : public XmlEvents {
 public:
  explicit WordprocessingEvents(TextSink& sink) : sink_(sink) {}

  bool start(std::string_view name, const char**) override {
    // depth() counts the element itself, in start and in end alike, so 1 is the root, which is
    // never text or layout whatever its name.
    if (depth() == 1) return true;
    // Returning false leaves out the element with everything inside it.
    if (name == "delText" || name == "instrText" || name == "Fallback") return false;
    if (name == "tab")
      sink_.tab();
    else if (name == "br" || name == "cr")
      sink_.lineBreak();
    else if (name == "noBreakHyphen")
      sink_.text("-");
    else if (name == "tc")
      sink_.cellStart();
    return true;
  }

  void end(std::string_view name) override {
    if (depth() == 1) return;
    if (name == "p")
      sink_.paragraphEnd();
    else if (name == "tc")
      sink_.cellEnd();
    else if (name == "tr")
      sink_.rowEnd();
  }

  void characters(std::string_view data) override {
    // Only characters directly in a t count; white space that merely indents the XML between other
    // elements is dropped.
    if (depth() > 1 && openName() == "t") sink_.text(data);
  }

  bool done() const override { return sink_.full(); }

 private:
  TextSink& sink_;
};

// Element names arrive without their prefix, so the same events serve w:p and w:t of a document
// and a:p and a:t of a slide.
void wordprocessingText(std::string_view bytes, std::string_view part, TextSink& sink) {
  WordprocessingEvents events(sink);
  XmlPartReader(events).read(bytes, part);
}

// The strings of xl/sharedStrings.xml, one after another in one buffer:
// a cell names one by its number, and each use of it counts as text.
class SharedStrings {
 public:
  // ends_ holds where each string stops, and a string starts where the one before stopped. For
  // "ab", "" and "cde" it is 2, 2, 5: index 2 gives three bytes from 2, index 1 gives none. The
  // index must be below size(), which is not checked here. The view points into text_, so it holds
  // only until the next append.
  std::string_view operator[](std::size_t index) const {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(start, ends_[index] - start);
  }
  std::size_t size() const { return ends_.size(); }
  void append(std::string_view data) { text_.append(data); }
  void endString() { ends_.push_back(text_.size()); }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// The t runs of the string items (si) of the shared strings, phonetic runs
// (rPh) left out.
class SharedStringEvents final : public XmlEvents {
 public:
  explicit SharedStringEvents(SharedStrings& strings) : strings_(strings) {}

  bool start(std::string_view name, const char**) override {
    // Set only at the level of the items, so it stays true for all that is nested in an si.
    if (depth() == 2) inItem_ = name == "si";
    return name != "rPh";
  }
  void end(std::string_view) override {
    // An item without text is ended too: cells name strings by position, and a skipped one would
    // shift all that follow.
    if (depth() == 2 && inItem_) strings_.endString();
  }
  void characters(std::string_view data) override {
    // The t may sit directly in the si or deeper, in a formatted run; the pieces join into one
    // string.
    if (inItem_ && depth() > 2 && openName() == "t") strings_.append(data);
  }

 private:
  SharedStrings& strings_;
  bool inItem_ = false;
};

SharedStrings sharedStrings(const Parts& parts) {
  SharedStrings strings;
  const auto found = parts.find("xl/sharedStrings.xml");
  // A workbook may lack this part. The empty table then leaves only cells of type "s" without
  // text.
  if (found == parts.end()) return strings;
  SharedStringEvents events(strings);
  XmlPartReader(events).read(found->second, found->first);
  return strings;
}

// The cells of a worksheet (c in row in sheetData), each one's shown value:
// a shared string, an inline string (its t runs, phonetic runs left out), a
// boolean, or the stored value as written (numbers, formula results).
class WorksheetEvents final : public XmlEvents {
 public:
  WorksheetEvents(const SharedStrings& strings, TextSink& sink) : strings_(strings), sink_(sink) {}

  bool start(std::string_view name, const char** attributes) override {
    // Levels are fixed: worksheet 1, sheetData 2, row 3, c 4, and v or is 5. Each flag needs the
    // one above it, so a c or v elsewhere in the part is not taken for a cell.
    switch (depth()) {
      case 2:
        inSheetData_ = name == "sheetData";
        break;
      case 3:
        inRow_ = inSheetData_ && name == "row";
        break;
      case 4:
        inCell_ = inRow_ && name == "c";
        if (inCell_) {
          // Kept until the cell ends, where it decides how the value is shown. Value and flag are
          // cleared with it, so that an empty cell does not repeat the one before.
          type_ = xmlAttribute(attributes, "t");
          value_.clear();
          valueSeen_ = false;
        }
        break;
      case 5:
        // An inline cell takes its text only from is, any other only from its first v. A formula
        // (f) is other: a cell with f "A1+B1" and v "3" shows 3.
        if (!inCell_)
          part_ = CellPart::other;
        else if (type_ == "inlineStr")
          part_ = name == "is" ? CellPart::inlineString : CellPart::other;
        else
          part_ = name == "v" && !valueSeen_ ? CellPart::value : CellPart::other;
        if (part_ == CellPart::value) valueSeen_ = true;
        break;
      default:
        break;
    }
    return name != "rPh";
  }

  void end(std::string_view) override {
    switch (depth()) {
      case 3:
        if (inRow_) sink_.rowEnd();
        inRow_ = false;
        break;
      case 4:
        // Written only now, because the value may arrive in several pieces: index "12" as "1" and
        // "2" would name two wrong strings. A cell without a value is still written, empty, and
        // keeps its place in the row.
        if (inCell_) {
          sink_.cellStart();
          shownValue();
          sink_.cellEnd();
        }
        inCell_ = false;
        break;
      case 5:
        part_ = CellPart::other;
        break;
      default:
        break;
    }
  }

  void characters(std::string_view data) override {
    // A stored value is the text of v itself; inline text may lie deeper, as is/t or is/r/t, so
    // there only the innermost name is checked.
    if (part_ == CellPart::value && depth() == 5) value_.append(data);
    if (part_ == CellPart::inlineString && openName() == "t") value_.append(data);
  }

  bool done() const override { return sink_.full(); }

 private:
  enum class CellPart { other, value, inlineString };

  void shownValue() {
    if (type_ == "inlineStr") return sink_.text(value_);
    // The value is a zero-based index: "2" is the third string. One that is not wholly a number,
    // or is past the table, shows nothing, as the bare index would be misleading text.
    if (type_ == "s") {
      std::size_t index = 0;
      const auto [end, error] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
      if (error == std::errc() && end == value_.data() + value_.size() && index < strings_.size()) {
        sink_.text(strings_[index]);
      }
      return;
    }
    // Anything but "1" or "0" goes out as written.
    if (type_ == "b") return sink_.text(value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_);
    // Number formats are not applied: a cell displayed as 50% gives 0.5, and a date gives its
    // serial number.
    sink_.text(value_);
  }

  const SharedStrings& strings_;
  TextSink& sink_;
  bool inSheetData_ = false;
  bool inRow_ = false;
  bool inCell_ = false;
  bool valueSeen_ = false;
  CellPart part_ = CellPart::other;
  std::string type_;
  std::string value_;
};

void worksheetText(const std::string& bytes, const SharedStrings& strings, TextSink& sink) {
  WorksheetEvents events(strings, sink);
  XmlPartReader(events).read(bytes, "a worksheet");
}

DocumentText documentText(const Parts& parts, const ReadLimits& limits) {
  const auto found = parts.find("word/document.xml");
  // Without its one part a document is unreadable, whereas a presentation without slides or a
  // workbook without sheets gives empty text.
  if (found == parts.end()) throw ReaderError("no word/document.xml in the document");
  TextSink sink(limits.maxTextBytes);
  wordprocessingText(found->second, found->first, sink);
  return std::move(sink).finish();
}

DocumentText presentationText(const Parts& parts, const ReadLimits& limits) {
  TextSink sink(limits.maxTextBytes);
  for (const std::string* slide : inNumberOrder(parts, "ppt/slides/slide")) {
    // Spares parsing the remaining slides once nothing more fits.
    if (sink.full()) break;
    wordprocessingText(*slide, "a slide", sink);
    sink.lineBreak();
  }
  return std::move(sink).finish();
}

DocumentText workbookText(const Parts& parts, const ReadLimits& limits) {
  // Read in full before the first sheet, since any cell may name any string.
  const SharedStrings strings = sharedStrings(parts);
  TextSink sink(limits.maxTextBytes);
  for (const std::string* sheet : inNumberOrder(parts, "xl/worksheets/sheet")) {
    if (sink.full()) break;
    worksheetText(*sheet, strings, sink);
    sink.lineBreak();
  }
  return std::move(sink).finish();
}

}  // namespace

// Each filter must let through the names that the matching function looks up afterwards; change
// the two together.
DocumentText officeOpenXmlText(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  switch (format) {
    case DocumentFormat::docx:
      return documentText(readZipParts(
                              path, [](std::string_view name) { return name == "word/document.xml"; }, limits),
                          limits);
    case DocumentFormat::pptx:
      return presentationText(
          readZipParts(
              path, [](std::string_view name) { return numberedPart(name, "ppt/slides/slide") >= 0; }, limits),
          limits);
    // Stands for xlsx: readOfficeDocument sends only the three Office Open XML formats here.
    default:
      return workbookText(readZipParts(
                              path,
                              [](std::string_view name) {
                                return name == "xl/sharedStrings.xml" || numberedPart(name, "xl/worksheets/sheet") >= 0;
                              },
                              limits),
                          limits);
  }
}

}  // namespace sorvenix::readers::detail
