// The importer behind each built-in importer folder (PDF, Office, HTML,
// RichText): one shared object per folder, all made from this file; the
// folder's Info.plist says which content types reach it. The format is
// taken from the content type the loader passes, else from the file name.
// Each is built with SORVENIX_IMPORTER_READER naming the one family reader
// of DocumentReader.hpp it calls, so it links (and loading it loads) only
// the libraries of its own formats. The readers stop at the text the
// loader keeps, or at their own bound when that is smaller.
#include <algorithm>
#include <cstring>
#include <string>

#include "Platform/TextImporters/ImporterInterface.h"
#include "text-helper/Readers/DocumentReader.hpp"

namespace {

namespace readers = sorvenix::readers;

// Neither UUID is worth a parser here: compare with the bytes written out.
constexpr SorvenixUUIDBytes importerType{
    {0x8B, 0x08, 0xC4, 0xBF, 0x41, 0x5B, 0x11, 0xD8, 0xB3, 0xF9, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC}};
constexpr SorvenixUUIDBytes importerInterface{
    {0x6E, 0xBC, 0x27, 0xC4, 0x89, 0x9C, 0x11, 0xD8, 0x84, 0xAE, 0x00, 0x03, 0x93, 0x67, 0x26, 0xFC}};

// The status COM gives for an interface an object does not offer.
constexpr std::int32_t noSuchInterface = static_cast<std::int32_t>(0x80000004u);

bool same(const SorvenixUUIDBytes& a, const SorvenixUUIDBytes& b) {
  return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

std::optional<readers::DocumentFormat> formatOf(const char* contentType, const char* path) {
  if (contentType) {
    if (auto format = readers::formatForContentType(contentType)) return format;
  }
  const std::string_view name = path;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return std::nullopt;
  return readers::formatForExtension(name.substr(dot + 1));
}

std::int32_t queryInterface(void* self, SorvenixUUIDBytes interfaceID, void** result) {
  if (!result) return noSuchInterface;
  *result = same(interfaceID, importerInterface) ? self : nullptr;
  return *result ? 0 : noSuchInterface;
}

// The one instance is static: counting references would change nothing.
std::uint32_t addRef(void*) { return 1; }
std::uint32_t release(void*) { return 1; }

bool importData(void*, SorvenixAttributes* attributes, const char* contentType, const char* path) {
  if (!attributes || !attributes->setString || !path) return false;
  try {
    const std::optional<readers::DocumentFormat> format = formatOf(contentType, path);
    if (!format) return false;
    readers::ReadLimits limits;
    limits.maxTextBytes = std::min(limits.maxTextBytes, attributes->maxTextLength);
    const readers::DocumentText read = readers::SORVENIX_IMPORTER_READER(path, *format, limits);
    attributes->textTruncated = read.truncated;
    return attributes->setString(attributes, SORVENIX_TEXT_CONTENT_KEY, read.text.data(), read.text.size());
  } catch (...) {
    // A damaged document, or memory running out: no text, nothing unwinds
    // into the loader.
    return false;
  }
}

SorvenixImporterInterface functions{nullptr, queryInterface, addRef, release, importData};
SorvenixImporterInterface* instance = &functions;

}  // namespace

extern "C" __attribute__((visibility("default"))) void* SorvenixBuiltinImporterFactory(void*,
                                                                                       SorvenixUUIDBytes typeID) {
  return same(typeID, importerType) ? &instance : nullptr;
}
