// The readers' shared pieces and the office formats' readers, which
// readOfficeDocument picks between. Internal to the readers. Each throws
// ReaderError.
#pragma once

#include <string>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers::detail {

// The whole file, up to limits.maxFileBytes.
std::string wholeFile(const std::string& path, const ReadLimits& limits);

// Throws ReaderError unless format is `expected`.
void requireFormat(DocumentFormat format, DocumentFormat expected);

// docx, xlsx or pptx.
DocumentText officeOpenXmlText(const std::string& path, DocumentFormat format, const ReadLimits& limits);

// odt, ods or odp.
DocumentText openDocumentText(const std::string& path, const ReadLimits& limits);

}  // namespace sorvenix::readers::detail
