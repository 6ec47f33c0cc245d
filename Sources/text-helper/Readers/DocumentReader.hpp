// Plain text of documents: PDF (poppler), Office Open XML and OpenDocument
// files (libarchive and pugixml), HTML and RTF.
//
// The readers take outside files and are bounded: whole-file reads, archive
// members, the sum of the members read and the number of archive entries
// have limits, so an archive that inflates to gigabytes (a "zip bomb") is
// refused after reading at most the limits, and a header that declares too
// much is refused before any inflating. XML is parsed without DTD entities.
//
// Texts are UTF-8 with line feeds between paragraphs; a reader does not repair
// bytes that were not UTF-8 in the document (HTML), so callers that need
// well-formed text repair it. All functions are thread-safe and own nothing
// past their return. The library is built position-independent: the
// importers' shared objects link it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvenix::readers {

enum class DocumentFormat { pdf, docx, xlsx, pptx, odt, ods, odp, html, rtf };

struct ReadLimits {
  std::uint64_t maxFileBytes = 256ull << 20;     // an HTML or RTF file, read whole
  std::uint64_t maxPartBytes = 64ull << 20;      // one archive member, inflated
  std::uint64_t maxArchiveBytes = 256ull << 20;  // all members read from one archive, inflated
  std::size_t maxEntries = 10000;                // entries of one archive
};

// Why a document gave no text: missing or unreadable, not of its format,
// damaged, or beyond a limit. what() says which, for logs.
class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The format of a file name extension, compared without regard to ASCII
// case ("Docx" is docx; "htm" is html); nullopt for others.
std::optional<DocumentFormat> formatForExtension(std::string_view extension);

// The format of a content type (a MIME type of shared-mime-info, aliases
// resolved: "application/rtf", "text/html"); nullopt for others.
std::optional<DocumentFormat> formatForContentType(std::string_view type);

// The document's text. A PDF without a text layer, or one that is locked,
// gives the empty text. Throws ReaderError.
std::string readDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});

// The same for one family of formats each, so that a program reading only
// some formats links only the libraries of those: PDF (poppler), the Office
// Open XML and OpenDocument formats (libarchive and pugixml), HTML, RTF
// (ICU). A format outside the family throws ReaderError.
std::string readPdf(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
std::string readOfficeDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
std::string readHtml(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
std::string readRtf(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});

}  // namespace sorvenix::readers
