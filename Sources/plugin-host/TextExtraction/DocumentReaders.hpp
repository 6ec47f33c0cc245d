// The document readers (text-helper/Readers: PDF through poppler, Office and
// OpenDocument files through libarchive, HTML, RTF) for the host's own text
// extraction, in a module of their own, lib/sorvenix/modules/
// document-readers.so beside the program's bin folder, loaded at their first
// use. poppler alone brings some thirty libraries, which would be loaded at
// every start of sorvenixd and of the plug-in commands, while the host reads
// documents itself only where the text helper gives no text.
//
// Threads: any; the module is loaded once per process and stays loaded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::host {

// The text of the file at `path` read as `format` (readers::readDocument
// with its default limits, the text's bound maxTextBytes at most), or
// nullopt when it does not read as that format or the module cannot be
// loaded; the latter is said once on standard error.
std::optional<readers::DocumentText> readDocumentText(const std::string& path, readers::DocumentFormat format,
                                                      std::size_t maxTextBytes);

// What the module and its loader agree on.
namespace documentReadersModule {

inline constexpr std::string_view name = "document-readers";
inline constexpr const char* entryName = "sorvenixReadDocument";

// True with the document's text in `text`; false when the file does not
// read as `format` (a readers::ReaderError). Other exceptions pass through.
using Entry = bool(const std::string& path, readers::DocumentFormat format, const readers::ReadLimits& limits,
                   readers::DocumentText& text);

}  // namespace documentReadersModule

}  // namespace sorvenix::host
