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
  if (!name.starts_with(prefix) || !name.ends_with(".xml")) return -1;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  long number = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return -1;
  return number;
}

// The numbered parts in number order (slide2 before slide10).
std::vector<const std::string*> inNumberOrder(const Parts& parts, std::string_view prefix) {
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
void wordprocessingText(const pugi::xml_node& root, TextSink& sink) {
  walkXml(
      root,
      [&](const pugi::xml_node& node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
          if (localName(node.parent()) == "t") sink.text(node.value());
          return false;
        }
        const std::string_view name = localName(node);
        if (name == "delText" || name == "instrText" || name == "Fallback") return false;
        if (name == "tab")
          sink.tab();
        else if (name == "br" || name == "cr")
          sink.lineBreak();
        else if (name == "noBreakHyphen")
          sink.text("-");
        else if (name == "tc")
          sink.cellStart();
        return true;
      },
      [&](const pugi::xml_node& node) {
        if (node.type() != pugi::node_element) return;
        const std::string_view name = localName(node);
        if (name == "p")
          sink.paragraphEnd();
        else if (name == "tc")
          sink.cellEnd();
        else if (name == "tr")
          sink.rowEnd();
      });
}

// The t runs below a string item (si, is), phonetic runs (rPh) left out.
std::string stringItemText(const pugi::xml_node& item) {
  std::string text;
  walkXml(
      item,
      [&](const pugi::xml_node& node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
          if (localName(node.parent()) == "t") text += node.value();
          return false;
        }
        return localName(node) != "rPh";
      },
      [](const pugi::xml_node&) {});
  return text;
}

std::vector<std::string> sharedStrings(const Parts& parts) {
  std::vector<std::string> strings;
  const auto found = parts.find("xl/sharedStrings.xml");
  if (found == parts.end()) return strings;
  const pugi::xml_document document = parseXmlPart(found->second, found->first);
  for (const pugi::xml_node& item : document.document_element().children()) {
    if (localName(item) == "si") strings.push_back(stringItemText(item));
  }
  return strings;
}

std::string childText(const pugi::xml_node& node, std::string_view child) {
  for (const pugi::xml_node& c : node.children()) {
    if (localName(c) == child) return c.text().get();
  }
  return {};
}

// One cell's shown value: a shared string, an inline string, a boolean, or
// the stored value as written (numbers, formula results).
std::string cellText(const pugi::xml_node& cell, const std::vector<std::string>& strings) {
  const std::string_view type = cell.attribute("t").value();
  if (type == "inlineStr") {
    std::string text;
    for (const pugi::xml_node& c : cell.children()) {
      if (localName(c) == "is") text += stringItemText(c);
    }
    return text;
  }
  const std::string value = childText(cell, "v");
  if (type == "s") {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), index);
    return error == std::errc() && end == value.data() + value.size() && index < strings.size() ? strings[index] : "";
  }
  if (type == "b") return value == "1" ? "TRUE" : value == "0" ? "FALSE" : value;
  return value;
}

void worksheetText(const std::string& bytes, const std::vector<std::string>& strings, TextSink& sink) {
  const pugi::xml_document document = parseXmlPart(bytes, "a worksheet");
  for (const pugi::xml_node& part : document.document_element().children()) {
    if (localName(part) != "sheetData") continue;
    for (const pugi::xml_node& row : part.children()) {
      if (localName(row) != "row") continue;
      for (const pugi::xml_node& cell : row.children()) {
        if (localName(cell) != "c") continue;
        sink.cellStart();
        sink.text(cellText(cell, strings));
        sink.cellEnd();
      }
      sink.rowEnd();
    }
  }
}

std::string documentText(const Parts& parts) {
  const auto found = parts.find("word/document.xml");
  if (found == parts.end()) throw ReaderError("no word/document.xml in the document");
  TextSink sink;
  wordprocessingText(parseXmlPart(found->second, found->first).document_element(), sink);
  return sink.finish();
}

std::string presentationText(const Parts& parts) {
  TextSink sink;
  for (const std::string* slide : inNumberOrder(parts, "ppt/slides/slide")) {
    wordprocessingText(parseXmlPart(*slide, "a slide").document_element(), sink);
    sink.lineBreak();
  }
  return sink.finish();
}

std::string workbookText(const Parts& parts) {
  const std::vector<std::string> strings = sharedStrings(parts);
  TextSink sink;
  for (const std::string* sheet : inNumberOrder(parts, "xl/worksheets/sheet")) {
    worksheetText(*sheet, strings, sink);
    sink.lineBreak();
  }
  return sink.finish();
}

}  // namespace

std::string officeOpenXmlText(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  switch (format) {
    case DocumentFormat::docx:
      return documentText(readZipParts(
          path, [](std::string_view name) { return name == "word/document.xml"; }, limits));
    case DocumentFormat::pptx:
      return presentationText(readZipParts(
          path, [](std::string_view name) { return numberedPart(name, "ppt/slides/slide") >= 0; }, limits));
    default:
      return workbookText(readZipParts(
          path,
          [](std::string_view name) {
            return name == "xl/sharedStrings.xml" || numberedPart(name, "xl/worksheets/sheet") >= 0;
          },
          limits));
  }
}

}  // namespace sorvenix::readers::detail
