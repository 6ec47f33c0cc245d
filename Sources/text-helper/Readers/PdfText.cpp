// PDF text through poppler-cpp, in reading order (the order pdftotext gives
// by default), pages separated by a line feed.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include <memory>
#include <string_view>
#include <mutex>

#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers::detail {
namespace {

// Poppler reports damage in documents on standard error unless told
// otherwise; a reader of outside files has nothing to say there.
void silencePoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

std::string pdfText(const std::string& path) {
  silencePoppler();
  const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
  if (!document) throw ReaderError("not a readable PDF document");
  std::string text;
  if (document->is_locked()) return text;
  const int pages = document->pages();
  for (int index = 0; index < pages; ++index) {
    const std::unique_ptr<poppler::page> page(document->create_page(index));
    if (!page) continue;
    const poppler::byte_array bytes =
        page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    // Each page ends in line feeds and a form feed; one line feed parts pages.
    std::string_view pageText(bytes.data(), bytes.size());
    while (!pageText.empty() && (pageText.back() == '\n' || pageText.back() == '\f' || pageText.back() == ' ')) {
      pageText.remove_suffix(1);
    }
    if (pageText.empty()) continue;
    if (!text.empty()) text.push_back('\n');
    text.append(pageText);
  }
  return text;
}

}  // namespace sorvenix::readers::detail
