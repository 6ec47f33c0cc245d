/*
 * Routes a document to the reader of its format's family, passing path, format and limits through
 * unchanged.
 */
#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers {

DocumentText readDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  switch (format) {
    case DocumentFormat::pdf:
      return readPdf(path, format, limits);
    case DocumentFormat::docx:
    case DocumentFormat::xlsx:
    case DocumentFormat::pptx:
    case DocumentFormat::odt:
    case DocumentFormat::ods:
    case DocumentFormat::odp:
      return readOfficeDocument(path, format, limits);
    case DocumentFormat::html:
      return readHtml(path, format, limits);
    case DocumentFormat::rtf:
      return readRtf(path, format, limits);
  }
  // Each enumerator returns above, so this is reached only by a value cast from outside the
  // enumeration.
  throw ReaderError("unknown document format");
}

}  // namespace sorvenix::readers
