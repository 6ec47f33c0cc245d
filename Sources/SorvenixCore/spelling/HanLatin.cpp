// The live Han-Latin reading, reduced to a-z.
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

#include "SorvenixCore/spelling/HanLatin.hpp"

namespace sorvenix::core {

namespace {

// The transliterator of the calling thread, or null when ICU cannot make one.
// Only the first one in the process is slow (ICU compiles the rules once and
// caches them).
icu::Transliterator* hanLatin() {
  thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return transliterator.get();
}

}  // namespace

std::string HanLatin::reading(std::string_view text) {
  icu::Transliterator* transliterator = hanLatin();
  if (transliterator == nullptr) return {};
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  transliterator->transliterate(unicode);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return {};
  unicode = nfd->normalize(unicode, status);
  if (U_FAILURE(status)) return {};
  unicode.toLower(icu::Locale::getRoot());

  std::string reading;
  bool afterKeptU = false;
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 c = unicode.char32At(i);
    i += U16_LENGTH(c);
    if (c >= 'a' && c <= 'z') {
      reading.push_back(static_cast<char>(c));
      afterKeptU = c == 'u';
      continue;
    }
    if (c == 0x0308 && afterKeptU) reading.back() = 'v';
    afterKeptU = false;
  }
  return reading;
}

}  // namespace sorvenix::core
