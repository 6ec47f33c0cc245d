/*
 * Loads a file whole for the readers and checks that a reader got its own format, turning either
 * failure into a ReaderError; an unreadable file and an oversized one share one message.
 */
#include "Platform/Files/ReadFile.hpp"
#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers::detail {

std::string wholeFile(const std::string& path, const ReadLimits& limits) {
  std::optional<std::string> bytes = platform::files::readRegularFile(path, limits.maxFileBytes);
  if (!bytes)
    throw ReaderError("can't read the file, or it is larger than " + std::to_string(limits.maxFileBytes) + " bytes");
  return std::move(*bytes);
}

void requireFormat(DocumentFormat format, DocumentFormat expected) {
  if (format != expected) throw ReaderError("not a format of this reader");
}

}  // namespace sorvenix::readers::detail
