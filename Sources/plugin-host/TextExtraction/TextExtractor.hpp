// A file's text for plug-ins (host.text) and agents (agent.text).
//
// Plain-text files (by extension, compared in lower case) are read here and
// only as far as the caller's limit needs, so a log of gigabytes costs no
// more than its first megabytes: at most maxBytes plus plainTextMargin bytes
// are read, decoded as UTF-8 with U+FFFD for bad bytes, then cut. Every other
// file goes to the text helper first, when there is one; then a PDF to the
// PDF reader (a PDF without a text layer gives the empty text), then RTF,
// Word, OpenDocument and HTML files to the document readers. When nothing
// gives a text, the text helper's error is thrown, else "no text: ." and the
// extension. Formats no reader handles (.doc, .rtfd, .webarchive) end there.
//
// Stateless and thread-safe; calls into the text helper block the caller
// for as long as the helper takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::host {

// Where documents other than plain text are read: the text helper's client.
class DocumentTextSource {
 public:
  virtual ~DocumentTextSource() = default;

  // The whole text of the document at `path`. Throws kit::RPCError.
  virtual std::string text(const std::string& path) = 0;
};

class TextExtractor {
 public:
  TextExtractor() = delete;

  // The 29 extensions read directly as UTF-8 text.
  static const std::unordered_set<std::string>& plainText();

  // The 8 extensions the document readers are tried on after the text helper.
  static const std::unordered_set<std::string>& attributed();

  // Bytes read from a plain-text file beyond the limit: enough to see that
  // the text goes on and where the character at the limit ends.
  static constexpr std::size_t plainTextMargin = 4096;

  // The text of the file at `path`, cut to maxBytes
  // (kit::HostTextResult::cutting; a negative limit is 0). `helper` may be null. Throws kit::RPCError:
  // code -32603 "can't read <path>" when a plain-text file cannot be read (a
  // missing file, a folder, a special file), the helper's error, or
  // RPCError::noText("." + extension).
  static kit::HostTextResult text(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes);
};

}  // namespace sorvenix::host
