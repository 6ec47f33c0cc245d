// A file's text for plug-ins (host.text) and agents (agent.text).
//
// The file is opened once by its real path, and only when it lies exactly
// there (no link at any step: OpenedDocument), and everything after reads
// that open file, so a link swapped in after the caller's checks redirects
// nothing.
//
// Plain-text files (by extension, compared in lower case) are read here and
// only as far as the caller's limit needs, so a log of gigabytes costs no
// more than its first megabytes (unless its whole length is counted): at
// most maxBytes plus plainTextMargin bytes are read, decoded as UTF-8 with U+FFFD for bad bytes, then cut. Every other
// file goes to the text helper first, when there is one; then a PDF to the
// PDF reader (a PDF without a text layer gives the empty text), then RTF,
// Word, OpenDocument and HTML files to the document readers. When nothing
// gives a text, the text helper's error is thrown, else "no text: ." and the
// extension. Formats no reader handles (.doc, .rtfd, .webarchive) end there.
// The helper and the readers read a document's text only up to the
// caller's limit (and readers::defaultMaxTextBytes at most): they stop
// there, and the text is cut, truncated true.
//
// A document that stopped the text helper (it crashed on it, ran out of
// time or of memory, or its answer would not fit: ReaderStopped) is not
// given to the readers here: they are the code the helper runs, and in this
// process the same fault would bring down the host or hold its thread. The
// helper's error is thrown. The readers here stand in for a helper that is
// absent or cannot start, and follow a helper that answered without a text.
//
// Stateless and thread-safe; calls into the text helper block the caller
// for as long as the helper takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>

#include "Platform/Text/GraphemeCounter.hpp"
#include "plugin-kit/RPCError.hpp"
#include "plugin-kit/protocol/FileMessages.hpp"

namespace sorvenix::host {

// The error of a DocumentTextSource that the document stopped: the program
// reading it crashed, ran out of time or of memory, or could not send its
// answer.
class ReaderStopped : public kit::RPCError {
 public:
  explicit ReaderStopped(kit::RPCError error) : kit::RPCError(std::move(error)) {}
};

// Where documents other than plain text are read: the text helper's client.
class DocumentTextSource {
 public:
  virtual ~DocumentTextSource() = default;

  // The text of the document at `path` (the name ends in the document's
  // own file name), read up to maxBytes bytes and cut there (truncated
  // true; a negative maxBytes is 0). Throws kit::RPCError; ReaderStopped
  // when the document stopped the program reading it.
  virtual kit::HostTextResult text(const std::string& path, std::int64_t maxBytes) = 0;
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

  // The text of the file at the real path `path`, cut to maxBytes
  // (kit::HostTextResult::cutting; a negative limit is 0). `helper` may be null. Throws kit::RPCError:
  // missingFile() when there is no file at `path`; code -32603 "can't read
  // <path>" when the file cannot be opened (unreadable, a link at any step,
  // a special file) or a plain-text one is a folder or cannot be read;
  // the helper's error; or RPCError::noText("." + extension).
  static kit::HostTextResult text(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes);

  // text(), and the number of characters (grapheme clusters) of the text
  // before the cut: of a plain-text file the whole text, read on to its end
  // for that count, piece by piece (the time of the whole file, the memory
  // of the cut); of a document the text read (up to maxBytes).
  struct Counted {
    kit::HostTextResult text;
    std::size_t characters = 0;
  };
  static Counted countedText(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes);

  // What text() answers for a path where there is no file: "can't read
  // <path>" (-32603) for a plain-text one; for any other, what the text
  // helper answers for a file it cannot find, RPCError::noText("no importer
  // for " + the file's name), or with no helper RPCError::noText("." +
  // extension). The helper itself is never asked: it is handed only names
  // of files opened here.
  static kit::RPCError missingFile(const std::string& path, bool withHelper);

 private:
  // text(), feeding the whole text to `counter` when there is one.
  static kit::HostTextResult extract(const std::string& path, DocumentTextSource* helper, std::int64_t maxBytes,
                                     platform::text::GraphemeCounter* counter);
};

}  // namespace sorvenix::host
