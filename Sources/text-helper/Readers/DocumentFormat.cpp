/*
 * Maps a file name extension or a content type to a document format by a linear search of two
 * fixed tables. Extensions are compared without ASCII case, content types byte for byte, and a
 * name in neither table gives nullopt.
 */
#include <array>
#include <utility>

#include "text-helper/Readers/DocumentReader.hpp"

namespace sorvenix::readers {
namespace {

// Names carry no dot, so ".pdf" does not match. The array size must follow the entries: too many
// do not compile, while too few leave pairs with an empty name, which would match an empty
// argument as pdf, the first enumerator.
constexpr std::array<std::pair<std::string_view, DocumentFormat>, 10> extensions{{
    {"pdf", DocumentFormat::pdf},
    {"docx", DocumentFormat::docx},
    {"xlsx", DocumentFormat::xlsx},
    {"pptx", DocumentFormat::pptx},
    {"odt", DocumentFormat::odt},
    {"ods", DocumentFormat::ods},
    {"odp", DocumentFormat::odp},
    {"html", DocumentFormat::html},
    {"htm", DocumentFormat::html},
    {"rtf", DocumentFormat::rtf},
}};

constexpr std::array<std::pair<std::string_view, DocumentFormat>, 10> contentTypes{{
    {"application/pdf", DocumentFormat::pdf},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", DocumentFormat::docx},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", DocumentFormat::xlsx},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", DocumentFormat::pptx},
    {"application/vnd.oasis.opendocument.text", DocumentFormat::odt},
    {"application/vnd.oasis.opendocument.spreadsheet", DocumentFormat::ods},
    {"application/vnd.oasis.opendocument.presentation", DocumentFormat::odp},
    {"text/html", DocumentFormat::html},
    {"application/xhtml+xml", DocumentFormat::html},
    {"application/rtf", DocumentFormat::rtf},
}};

// The size test comes first because the loop indexes b by a's length. Adding 32 turns 'A' (65)
// into 'a' (97); bytes outside A to Z are compared as they are, whatever the locale.
bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<DocumentFormat> formatForExtension(std::string_view extension) {
  for (const auto& [name, format] : extensions) {
    if (equalIgnoringASCIICase(name, extension)) return format;
  }
  return std::nullopt;
}

std::optional<DocumentFormat> formatForContentType(std::string_view type) {
  for (const auto& [name, format] : contentTypes) {
    // Exact comparison: "Text/HTML" or a type followed by parameters finds nothing.
    if (name == type) return format;
  }
  return std::nullopt;
}

}  // namespace sorvenix::readers
