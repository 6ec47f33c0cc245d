// Plain text of documents: PDF (poppler), Office Open XML and OpenDocument
// files (libarchive and expat), HTML and RTF.
//
// The readers take outside files and are bounded: whole-file reads, archive
// members, the sum of the members read and the number of archive entries
// have limits, so an archive that inflates to gigabytes (a "zip bomb") is
// refused after reading at most the limits, and a header that declares too
// much is refused before any inflating. XML parts are read as a stream, no
// tree built, and without DTD entities. The text itself is bounded as it is
// made: a reader stops once its text passes maxTextBytes (a value shared at
// every use, a space run repeated, counts at each use), keeps what it read
// and says that it was cut. A PDF is read for at most maxPdfTime, a page
// for at most about a million characters in a thousand fonts (poppler's
// work for a page is not bounded by the file's size); past them, what was
// read by then is the text, cut.
//
// Texts are UTF-8 with line feeds between paragraphs; a reader does not repair
// bytes that were not UTF-8 in the document (HTML), so callers that need
// well-formed text repair it. All functions are thread-safe and own nothing
// past their return. The library is built position-independent: the
// importers' shared objects link it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sorvenix::readers {

enum class DocumentFormat { pdf, docx, xlsx, pptx, odt, ods, odp, html, rtf };

// The most text a reader makes of one document: what the system's
// connections carry of a document's text at most.
inline constexpr std::size_t defaultMaxTextBytes = std::size_t{16} << 20;

struct ReadLimits {
  std::uint64_t maxFileBytes = 256ull << 20;                        // an HTML or RTF file, read whole
  std::uint64_t maxPartBytes = 64ull << 20;                         // one archive member, inflated
  std::uint64_t maxArchiveBytes = 256ull << 20;                     // all members read from one archive, inflated
  std::size_t maxEntries = 10000;                                   // entries of one archive
  std::size_t maxTextBytes = defaultMaxTextBytes;                   // the text made
  std::chrono::milliseconds maxPdfTime = std::chrono::seconds(10);  // poppler's work on one PDF
};

// A document's text as a reader made it. Cut (truncated), it is what the
// reader had when it stopped: when it stopped at maxTextBytes, the first
// maxTextBytes bytes and the rest of the character there (so that a cut
// on a character boundary can still be found at the limit); when a PDF went
// past a bound of its work, what was read by then.
struct DocumentText {
  std::string text = {};
  bool truncated = false;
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
DocumentText readDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});

// The same for one family of formats each, so that a program reading only
// some formats links only the libraries of those: PDF (poppler), the Office
// Open XML and OpenDocument formats (libarchive and expat), HTML, RTF
// (ICU). A format outside the family throws ReaderError.
DocumentText readPdf(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
DocumentText readOfficeDocument(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
DocumentText readHtml(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});
DocumentText readRtf(const std::string& path, DocumentFormat format, const ReadLimits& limits = {});

}  // namespace sorvenix::readers
