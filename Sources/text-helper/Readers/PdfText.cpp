// PDF text through poppler-cpp, in reading order (the order pdftotext gives
// by default), pages separated by a line feed.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Files/ReadFile.hpp"
#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers {
namespace {

// Documents up to this size are read into memory in one go and parsed from
// there; poppler reads a file it opens itself 256 bytes at a time, a
// system call each. Bigger ones are left to it, so they cost no memory.
constexpr std::size_t maxReadWholeBytes = 64u << 20;

// Poppler reports damage in documents on standard error unless told
// otherwise; a reader of outside files has nothing to say there.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

void appendUTF8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// A page's UTF-16 text as UTF-8, a lone surrogate as U+FFFD. Done here:
// poppler's own conversion goes through iconv, which loads a converter
// module and sets up a converter for every page.
std::string utf8Of(const poppler::ustring& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      appendUTF8(0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00), out);
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      appendUTF8(0xFFFD, out);
    } else {
      appendUTF8(unit, out);
    }
  }
  return out;
}

// The document, and the bytes it was parsed from, which must outlive it.
struct OpenedPdf {
  std::string bytes;
  std::unique_ptr<poppler::document> document;
};

OpenedPdf openPdf(const std::string& path) {
  OpenedPdf opened;
  if (std::optional<std::string> bytes = platform::files::readRegularFile(path, maxReadWholeBytes)) {
    opened.bytes = std::move(*bytes);
    opened.document.reset(
        poppler::document::load_from_raw_data(opened.bytes.data(), static_cast<int>(opened.bytes.size())));
  } else {
    opened.document.reset(poppler::document::load_from_file(path));
  }
  return opened;
}

}  // namespace

std::string readPdf(const std::string& path, DocumentFormat format, const ReadLimits&) {
  detail::requireFormat(format, DocumentFormat::pdf);
  silencePoppler();
  const OpenedPdf opened = openPdf(path);
  poppler::document* const document = opened.document.get();
  if (!document) throw ReaderError("not a readable PDF document");
  std::string text;
  if (document->is_locked()) return text;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const std::string bytes = utf8Of(page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    // Each page ends in line feeds and a form feed; one line feed parts pages.
    std::string_view pageText(bytes);
    while (!pageText.empty() && (pageText.back() == '\n' || pageText.back() == '\f' || pageText.back() == ' ')) {
      pageText.remove_suffix(1);
    }
    if (pageText.empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text.append(pageText);
  }
  return text;
}

}  // namespace sorvenix::readers
