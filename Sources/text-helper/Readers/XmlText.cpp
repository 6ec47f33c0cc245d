#include "text-helper/Readers/XmlText.hpp"

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {

pugi::xml_document parseXmlPart(std::string_view bytes, std::string_view part) {
  pugi::xml_document document;
  // pugixml skips DOCTYPE declarations, so no entity can expand. White
  // space between elements is kept: OpenDocument spaces words that way.
  const pugi::xml_parse_result result =
      document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!result) throw ReaderError(std::string(part) + " is not well-formed XML: " + result.description());
  return document;
}

std::string_view localName(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void TextSink::paragraphEnd() {
  if (cellDepth_ == 0) {
    out_.push_back('\n');
  } else if (!out_.empty() && out_.back() != ' ' && out_.back() != '\t' && out_.back() != '\n') {
    out_.push_back(' ');
  }
}

void TextSink::cellEnd() {
  while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  out_.push_back('\t');
  if (cellDepth_ > 0) --cellDepth_;
}

void TextSink::rowEnd() {
  while (!out_.empty() && out_.back() == '\t') out_.pop_back();
  out_.push_back('\n');
}

std::string TextSink::finish() {
  while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ' || out_.back() == '\t')) out_.pop_back();
  return std::move(out_);
}

}  // namespace sorvenix::readers::detail
