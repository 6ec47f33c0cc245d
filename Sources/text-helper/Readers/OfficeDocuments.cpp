/*
 * Picks the reader by format alone: docx, xlsx and pptx pass their format on, since it also
 * decides which parts are read; odt, ods and odp need no such choice.
 */
#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers {

DocumentText readOfficeDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  switch (format) {
    case DocumentFormat::docx:
    case DocumentFormat::xlsx:
    case DocumentFormat::pptx:
      return detail::officeOpenXmlText(path, format, limits);
    case DocumentFormat::odt:
    case DocumentFormat::ods:
    case DocumentFormat::odp:
      return detail::openDocumentText(path, limits);
    default:
      throw ReaderError("not an office document format");
  }
}

}  // namespace sorvenix::readers
