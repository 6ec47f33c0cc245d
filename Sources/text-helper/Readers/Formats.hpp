// One function per document family; readDocument picks among them.
// Internal to the readers. Each throws ReaderError.
#pragma once

#include <string>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {

std::string pdfText(const std::string& path);

// docx, xlsx or pptx.
std::string officeOpenXmlText(const std::string& path, DocumentFormat format, const ReadLimits& limits);

// odt, ods or odp.
std::string openDocumentText(const std::string& path, const ReadLimits& limits);

}  // namespace sorvenix::readers::detail
