/*
 * Maps RTF charset numbers to code pages and turns bytes of a code page into UTF-8 with ICU, by
 * way of UTF-16. Decoding opens a converter at the first use of a page and keeps it until the
 * CodePages object goes. Converters carry state and nothing here locks, so one object must not
 * decode on two threads at once.
 */
#include "text-helper/Readers/RtfCodePages.hpp"

#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <array>
#include <utility>
#include <vector>

namespace sorvenix::readers::detail {
namespace {

// Charsets of the RTF specification that name a code page of their own.
constexpr std::array<std::pair<int, int>, 17> charsetCodePages{{
    {77, 10000},
    {128, 932},
    {129, 949},
    {130, 1361},
    {134, 936},
    {136, 950},
    {161, 1253},
    {162, 1254},
    {163, 1258},
    {177, 1255},
    {178, 1256},
    {186, 1257},
    {204, 1251},
    {222, 874},
    {238, 1250},
    {254, 437},
    {255, 850},
}};

// ICU's name for a code page; the aliases differ between families.
std::vector<std::string> converterNames(int codePage) {
  switch (codePage) {
    case 10000:
      return {"macintosh"};
    case 65001:
      return {"UTF-8"};
    case 1200:
      return {"UTF-16LE"};
    default: {
      // Tried in this order: 932 becomes windows-932, then cp932, then ibm-932.
      const std::string number = std::to_string(codePage);
      return {"windows-" + number, "cp" + number, "ibm-" + number};
    }
  }
}

// Some tables give U+001A for a byte they do not map; every unmapped or
// ill-formed byte sequence becomes U+FFFD instead.
void replaceWithReplacementCharacter(const void*, UConverterToUnicodeArgs* arguments, const char*, std::int32_t,
                                     UConverterCallbackReason reason, UErrorCode* status) {
  // Higher reasons report a reset, close or clone of the converter, not bad bytes, and must write
  // nothing.
  if (reason > UCNV_IRREGULAR) return;
  // Clearing the status marks the bytes as dealt with; left set, it would end the conversion.
  static const UChar replacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(arguments, &replacement, 1, 0, status);
}

UConverter* openConverter(int codePage) {
  for (const std::string& name : converterNames(codePage)) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &status);
    if (U_SUCCESS(status) && converter) return converter;
  }
  return nullptr;
}

}  // namespace

int codePageOfCharset(int charset) {
  for (const auto& [set, page] : charsetCodePages) {
    if (set == charset) return page;
  }
  // 0 means that the charset names no page here, and the caller has to choose one.
  return 0;
}

CodePages::~CodePages() {
  for (const auto& entry : converters_) {
    if (entry.second) ucnv_close(entry.second);
  }
}

UConverter* CodePages::converter(int codePage) {
  // A null entry counts as found, so a page that ICU lacks is searched for only once.
  if (const auto found = converters_.find(codePage); found != converters_.end()) return found->second;
  UConverter* converter = openConverter(codePage);
  if (converter) {
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, replaceWithReplacementCharacter, nullptr, nullptr, nullptr, &status);
  }
  converters_.emplace(codePage, converter);
  return converter;
}

void CodePages::decode(int codePage, std::string_view bytes, std::string& out) {
  UConverter* conv = converter(codePage);
  // Bytes of an unknown page are read as Windows Latin text rather than lost.
  if (!conv) conv = converter(1252);
  if (!conv || bytes.empty()) return;
  // Every call starts afresh, so a multi-byte character must not be split between two calls.
  ucnv_reset(conv);
  // Three bytes get room for 8 units. If that were too little, the conversion would fail and out
  // stay as it was.
  std::u16string units(bytes.size() * 2 + 2, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = ucnv_toUChars(conv, units.data(), static_cast<std::int32_t>(units.size()), bytes.data(),
                                            static_cast<std::int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return;
  std::int32_t needed = 0;
  UErrorCode sizing = U_ZERO_ERROR;
  // Only measures: with no buffer ICU reports an overflow, which is expected and not checked, and
  // sets needed. One byte for é in 1252 needs 2.
  u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), length, 0xFFFD, nullptr, &sizing);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  // A fresh status, since ICU does nothing when handed one that already holds an error.
  UErrorCode writing = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data() + start, needed, nullptr, units.data(), length, 0xFFFD, nullptr, &writing);
  if (U_FAILURE(writing)) out.resize(start);
}

}  // namespace sorvenix::readers::detail
