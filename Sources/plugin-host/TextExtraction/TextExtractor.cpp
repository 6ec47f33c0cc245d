#include "plugin-host/TextExtraction/TextExtractor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>

#include "Platform/Paths/PathComponents.hpp"
#include "Platform/Text/Text.hpp"
#include "plugin-host/TextExtraction/DocumentReaders.hpp"
#include "plugin-host/TextExtraction/OpenedDocument.hpp"
#include "plugin-kit/RPCError.hpp"
#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::host {
namespace {

using kit::HostTextResult;
using kit::RPCError;

// The lower-cased extension of the path's last component; "" for none, for a
// name that only starts with a dot and for one that ends in a dot.
std::string extensionOf(const std::string& path) {
  std::string_view name = path;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return platform::text::lowercase(name.substr(dot + 1));
}

RPCError cannotRead(const std::string& path) { return RPCError::internalError("can't read " + path); }

// What one read takes when a plain-text file is counted to its end.
constexpr std::size_t countedPieceBytes = std::size_t{1} << 20;

// At most `limit` bytes from the start of the regular file open as `fd`, or
// nullopt when it cannot be read.
std::optional<std::string> readPrefix(int fd, std::size_t limit) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  std::string bytes(std::min<std::size_t>(limit, static_cast<std::size_t>(info.st_size) + 1), '\0');
  std::size_t done = 0;
  while (done < limit) {
    if (done == bytes.size()) bytes.resize(std::min(limit, bytes.size() * 2 + 4096));
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Feeds the rest of the file open as `fd`, from where it stands, to `counter`.
bool countRest(int fd, platform::text::GraphemeCounter& counter) {
  std::string piece(countedPieceBytes, '\0');
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    counter.add(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
}

HostTextResult plainTextFile(const OpenedDocument& file, const std::string& path, std::int64_t maxBytes,
                             platform::text::GraphemeCounter* counter) {
  if (!file.isRegular()) throw cannotRead(path);
  const std::size_t limit = maxBytes <= 0 ? 0 : static_cast<std::size_t>(maxBytes);
  const std::size_t readLimit = limit > std::numeric_limits<std::size_t>::max() - TextExtractor::plainTextMargin
                                    ? limit
                                    : limit + TextExtractor::plainTextMargin;
  std::optional<std::string> bytes = readPrefix(file.descriptor(), readLimit);
  if (!bytes) throw cannotRead(path);
  if (counter) {
    counter->add(*bytes);
    if (bytes->size() == readLimit && !countRest(file.descriptor(), *counter)) throw cannotRead(path);
  }
  return HostTextResult::cutting(platform::text::repairUTF8(*bytes), maxBytes);
}

// The bytes of a document's text read for a caller's limit: the limit, and
// no more than the readers make.
std::size_t documentLimit(std::int64_t maxBytes) {
  if (maxBytes <= 0) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(maxBytes, readers::defaultMaxTextBytes));
}

// The cut of a document's text as read, counted first when asked; cut also
// when the reading stopped early.
HostTextResult documentText(HostTextResult read, std::int64_t maxBytes, platform::text::GraphemeCounter* counter) {
  if (counter) counter->add(read.text);
  HostTextResult text = HostTextResult::cutting(std::move(read.text), maxBytes);
  text.truncated = text.truncated || read.truncated;
  return text;
}

// The document readers' text, or nullopt when the file does not read as `format`.
std::optional<HostTextResult> readerText(const std::string& path, readers::DocumentFormat format, std::size_t limit) {
  std::optional<readers::DocumentText> read = readDocumentText(path, format, limit);
  if (!read) return std::nullopt;
  HostTextResult text = HostTextResult::cutting(std::move(read->text), static_cast<std::int64_t>(limit), SIZE_MAX);
  text.truncated = text.truncated || read->truncated;
  return text;
}

}  // namespace

kit::RPCError TextExtractor::missingFile(const std::string& path, bool withHelper) {
  const std::string extension = extensionOf(path);
  if (plainText().contains(extension)) return cannotRead(path);
  if (withHelper) return RPCError::noText("no importer for " + platform::paths::lastPathComponent(path));
  return RPCError::noText("." + extension);
}

const std::unordered_set<std::string>& TextExtractor::plainText() {
  static const std::unordered_set<std::string> extensions{
      "txt", "text", "md", "markdown", "csv", "tsv", "json", "xml", "yaml", "yml",  "log", "swift", "py",  "js", "ts",
      "go",  "rs",   "c",  "h",        "m",   "cpp", "java", "rb",  "sh",   "toml", "ini", "tex",   "org", "rst"};
  return extensions;
}

const std::unordered_set<std::string>& TextExtractor::attributed() {
  static const std::unordered_set<std::string> extensions{"rtf", "rtfd", "doc", "docx",
                                                          "odt", "html", "htm", "webarchive"};
  return extensions;
}

HostTextResult TextExtractor::text(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes) {
  return extract(path, helper, maxBytes, nullptr);
}

TextExtractor::Counted TextExtractor::countedText(const std::string& path, DocumentTextSource* helper,
                                                  std::int64_t maxBytes) {
  platform::text::GraphemeCounter counter;
  HostTextResult text = extract(path, helper, maxBytes, &counter);
  return {std::move(text), counter.count()};
}

HostTextResult TextExtractor::extract(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes,
                                      platform::text::GraphemeCounter* counter) {
  const std::string extension = extensionOf(path);
  std::optional<OpenedDocument> document = OpenedDocument::open(path);
  if (!document) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
      throw missingFile(path, helper != nullptr);
    }
    throw cannotRead(path);
  }
  if (plainText().contains(extension)) return plainTextFile(*document, path, maxBytes, counter);

  const std::size_t limit = documentLimit(maxBytes);
  std::optional<RPCError> helperError;
  // Without a name for the helper to reach the open file, it is as if
  // there were no helper.
  const std::optional<std::string> shared = helper ? document->sharedPath() : std::nullopt;
  if (shared) {
    try {
      return documentText(helper->text(*shared, static_cast<std::int64_t>(limit)), maxBytes, counter);
    } catch (const ReaderStopped&) {
      throw;
    } catch (const RPCError& error) {
      helperError = error;
    }
  }
  const std::string own = document->ownPath();
  if (extension == "pdf") {
    if (std::optional<HostTextResult> text = readerText(own, readers::DocumentFormat::pdf, limit)) {
      return documentText(std::move(*text), maxBytes, counter);
    }
  }
  if (attributed().contains(extension)) {
    if (const std::optional<readers::DocumentFormat> format = readers::formatForExtension(extension)) {
      if (std::optional<HostTextResult> text = readerText(own, *format, limit)) {
        return documentText(std::move(*text), maxBytes, counter);
      }
    }
  }
  if (helperError) throw *helperError;
  throw RPCError::noText("." + extension);
}

}  // namespace sorvenix::host
