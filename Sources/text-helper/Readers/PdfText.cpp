// PDF text through poppler's text output device, in reading order (the
// order pdftotext gives by default), pages separated by a line feed.
//
// poppler's work for one page is not bounded by the file: a form drawn
// inside a form, ten times at each of a few levels, draws its text a
// hundred thousand times, each time with a font loaded afresh, and the text
// device matches every font change against the page's fonts so far (work
// that grows with their square); its memory grows with every character
// drawn. So the device counts as it goes: past limits.maxPdfTime, or past
// maxPageFonts fonts or maxPageCharacters characters on one page, it takes
// nothing more and poppler is told to stop drawing (its abort check, asked
// every few operators); what was read by then is the text, cut.
#include <poppler/Error.h>
#include <poppler/GfxFont.h>
#include <poppler/GfxState.h>
#include <poppler/GlobalParams.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/TextOutputDev.h>
#include <poppler/goo/GooString.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "Platform/Files/ReadFile.hpp"
#include "text-helper/Readers/BoundedText.hpp"
#include "text-helper/Readers/Formats.hpp"

namespace sorvenix::readers {
namespace {

using Clock = std::chrono::steady_clock;

// A page holds a few thousand characters, each costing the text device
// some eighty bytes until the page ends, in a few dozen fonts.
constexpr std::size_t maxPageCharacters = std::size_t{1} << 20;
constexpr std::size_t maxPageFonts = 1024;

// Documents up to this size are read into memory in one go and parsed from
// there; poppler reads a file it opens itself 256 bytes at a time, a
// system call each. Bigger ones are left to it, so they cost no memory.
constexpr std::size_t maxReadWholeBytes = 64u << 20;

// poppler's settings, made once per process; its reports of damage in
// documents, which it writes on standard error unless told otherwise, are
// dropped: a reader of outside files has nothing to say there.
void preparePoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
  });
}

// The document, and the bytes it was parsed from, which must outlive it.
struct OpenedPdf {
  std::string bytes;
  std::unique_ptr<PDFDoc> document;
};

OpenedPdf openPdf(const std::string& path) {
  OpenedPdf opened;
  if (std::optional<std::string> bytes = platform::files::readRegularFile(path, maxReadWholeBytes)) {
    opened.bytes = std::move(*bytes);
    // The document owns the stream; the stream only points at the bytes.
    auto* stream = new MemStream(opened.bytes.data(), 0, static_cast<Goffset>(opened.bytes.size()), Object(objNull));
    opened.document = std::make_unique<PDFDoc>(stream);
  } else {
    opened.document = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  }
  return opened;
}

// The text device, stopped by the clock or by the characters of a page.
// A page's text comes out at its end, in pieces, kept up to maxPageBytes.
class BoundedTextDevice final : public TextOutputDev {
 public:
  BoundedTextDevice(Clock::time_point deadline, std::size_t maxPageBytes)
      : TextOutputDev(&BoundedTextDevice::collect, this, false, 0, false, false),
        deadline_(deadline),
        maxPageBytes_(maxPageBytes) {}

  // True once the time was found up while drawing, or a page had too many
  // fonts or characters; then nothing more is taken, of this page or any
  // other.
  bool cutShort() const { return cutShort_; }

  static bool abortCheck(void* device) { return static_cast<BoundedTextDevice*>(device)->stopped(); }

  void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY, CharCode c,
                int nBytes, const Unicode* u, int uLen) override {
    if (!stopped() && ++pageCharacters_ > maxPageCharacters) cutShort_ = true;
    if (!cutShort_) TextOutputDev::drawChar(state, x, y, dx, dy, originX, originY, c, nBytes, u, uLen);
  }

  void updateFont(GfxState* state) override {
    if (stopped()) return;
    if (const GfxFont* font = state->getFont().get(); font && pageFonts_.insert(font).second) {
      if (pageFonts_.size() > maxPageFonts) cutShort_ = true;
    }
    if (!cutShort_) TextOutputDev::updateFont(state);
  }

  void startPage(int number, GfxState* state, XRef* xref) override {
    pageCharacters_ = 0;
    pageFonts_.clear();
    TextOutputDev::startPage(number, state, xref);
  }

  // The text of the page drawn last, taken.
  std::string takePage() { return std::move(page_); }

 private:
  static void collect(void* device, const char* text, int length) {
    auto* self = static_cast<BoundedTextDevice*>(device);
    if (self->page_.size() <= self->maxPageBytes_) self->page_.append(text, static_cast<std::size_t>(length));
  }

  bool stopped() {
    if (!cutShort_ && Clock::now() >= deadline_) cutShort_ = true;
    return cutShort_;
  }

  const Clock::time_point deadline_;
  const std::size_t maxPageBytes_;
  std::size_t pageCharacters_ = 0;
  std::unordered_set<const GfxFont*> pageFonts_;  // the page's fonts, each loaded font once
  bool cutShort_ = false;
  std::string page_;
};

// Each page ends in line feeds and a form feed; one line feed parts pages.
std::string_view trimmedPage(std::string_view page) {
  while (!page.empty() && (page.back() == '\n' || page.back() == '\f' || page.back() == ' ')) page.remove_suffix(1);
  return page;
}

}  // namespace

DocumentText readPdf(const std::string& path, DocumentFormat format, const ReadLimits& limits) {
  detail::requireFormat(format, DocumentFormat::pdf);
  preparePoppler();
  const OpenedPdf opened = openPdf(path);
  PDFDoc& document = *opened.document;
  if (!document.isOk()) {
    // A document that is locked has no text to give.
    if (document.getErrorCode() == errEncrypted) return {};
    throw ReaderError("not a readable PDF document");
  }
  detail::BoundedText text(limits.maxTextBytes);
  // A page's text beyond what the whole text may hold is of no use.
  BoundedTextDevice device(Clock::now() + limits.maxPdfTime, limits.maxTextBytes + 8);
  const int pages = document.getNumPages();
  // A page cut short gives what it drew by then; none follows.
  for (int number = 1; number <= pages && !text.full() && !device.cutShort(); ++number) {
    document.displayPage(&device, number, 72, 72, 0, false, true, false, &BoundedTextDevice::abortCheck, &device);
    const std::string page = device.takePage();
    const std::string_view pageText = trimmedPage(page);
    if (pageText.empty()) continue;
    if (!text.text().empty()) text.append("\n");
    text.append(pageText);
  }
  DocumentText result = std::move(text).finish();
  result.truncated = result.truncated || device.cutShort();
  return result;
}

}  // namespace sorvenix::readers
