#include "text-helper/Readers/DocumentReader.hpp"

#include "Platform/Files/ReadFile.hpp"
#include "text-helper/Readers/Formats.hpp"
#include "text-helper/Readers/HtmlText.hpp"
#include "text-helper/Readers/RtfText.hpp"

namespace sorvenix::readers {
namespace {

std::string wholeFile(const std::string& path, const ReadLimits& limits) {
  std::optional<std::string> bytes = platform::files::readRegularFile(path, limits.maxFileBytes);
  if (!bytes) throw ReaderError("can't read the file, or it is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
  return std::move(*bytes);
}

}  // namespace

std::string readDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  switch (format) {
    case DocumentFormat::pdf: return detail::pdfText(path);
    case DocumentFormat::docx:
    case DocumentFormat::xlsx:
    case DocumentFormat::pptx: return detail::officeOpenXmlText(path, format, limits);
    case DocumentFormat::odt:
    case DocumentFormat::ods:
    case DocumentFormat::odp: return detail::openDocumentText(path, limits);
    case DocumentFormat::html: return htmlDocumentText(wholeFile(path, limits));
    case DocumentFormat::rtf: return rtfPlainText(wholeFile(path, limits));
  }
  throw ReaderError("unknown document format");
}

}  // namespace sorvenix::readers
