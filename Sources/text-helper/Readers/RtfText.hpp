// The plain text of an RTF document.
//
// Text and the special characters that RTF writes as control words (\par,
// \line, \tab, \cell, \row, quotes, dashes, \~, \_), \uN with its fallback
// skipped (\ucN characters, one by default, counted as RTF readers count
// them: a \'hh, a control word or a byte each), and \'hh bytes decoded in the
// code page in force: the font's charset (\fcharsetN in the font table,
// selected with \fN) or else the document's (\ansicpgN, \mac, \pc, \pca;
// Windows-1252 by default), multi-byte code pages included. Groups that are
// not text are skipped: every \* destination and the known ones (font,
// color, style and list tables, document info, pictures, headers, footers,
// field instructions and others); \binN data is stepped over.
//
// Pure function, thread-safe (ICU converters are made per call).
#pragma once

#include <string>
#include <string_view>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers {

// Throws ReaderError when `rtf` does not start with "{\rtf" or nests groups
// deeper than RTF readers allow. The text stops once it passes maxTextBytes
// (DocumentText).
DocumentText rtfPlainText(std::string_view rtf, std::size_t maxTextBytes = defaultMaxTextBytes);

}  // namespace sorvenix::readers
