// Case-, diacritic- and width-insensitive folding, and the same without the
// diacritic step (foldCaseAndWidth skips step 3).
//
// Steps, on the repaired text:
//  1. width: a character whose decomposition type is <wide> or <narrow>
//     (fullwidth ASCII and signs, U+3000, halfwidth katakana and hangul)
//     becomes its one-level compatibility mapping, its usual width;
//  2. full case folding (CaseFolding.txt, default mappings, no Turkic);
//  3. NFD, then every nonspacing mark (general category Mn) is dropped:
//     accents, the dakuten split from kana, combining marks of any script;
//  4. NFC, so what remains (Hangul, Mc vowel signs) is composed again.
// Letters with no decomposition keep their shape (ø, ł, đ stay). The result
// is a fixed point: folding it again changes nothing.
#include "Platform/Text/Text.hpp"
#include "Platform/Text/Normalizers.hpp"
#include "Platform/Text/UTF8Decoding.hpp"

#include <unicode/bytestream.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace sorvenix::platform::text {

namespace {

// Decodes bytes (with U+FFFD replacement) into out, widths normalized.
void decodeNormalizingWidth(std::string_view bytes, icu::UnicodeString& out) {
  const icu::Normalizer2& nfkd = detail::nfkdNormalizer();
  icu::UnicodeString mapping;
  out.remove();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const detail::Decoded d = detail::decodeOne(p, end);
    p += d.length;
    const auto cp = static_cast<UChar32>(d.codePoint);
    // Every <wide> and <narrow> character lies at or above U+3000.
    if (cp >= 0x3000) {
      const auto type = u_getIntPropertyValue(cp, UCHAR_DECOMPOSITION_TYPE);
      if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkd.getRawDecomposition(cp, mapping)) {
        out.append(mapping);
        continue;
      }
    }
    out.append(cp);
  }
}

void removeNonspacingMarks(const icu::UnicodeString& in, icu::UnicodeString& out) {
  out.remove();
  for (int32_t i = 0; i < in.length();) {
    const UChar32 cp = in.char32At(i);
    if (u_charType(cp) != U_NON_SPACING_MARK) out.append(cp);
    i += U16_LENGTH(cp);
  }
}

// Folds for width and case, then, when asked, drops nonspacing marks; NFC
// last either way.
std::string fold(std::string_view bytes, bool dropMarks) {
  std::string out;
  if (detail::isASCII(bytes)) {
    out.assign(bytes);
    for (char& c : out) c = detail::asciiLower(c);
    return out;
  }
  // Per-thread scratch: the strings keep their capacity between calls.
  thread_local icu::UnicodeString a;
  thread_local icu::UnicodeString b;
  decodeNormalizingWidth(bytes, a);
  a.foldCase(U_FOLD_CASE_DEFAULT);
  UErrorCode status = U_ZERO_ERROR;
  if (dropMarks) {
    detail::nfdNormalizer().normalize(a, b, status);
    removeNonspacingMarks(b, a);
  }
  detail::nfcNormalizer().normalize(a, b, status);
  if (U_FAILURE(status)) b = a;  // only on allocation failure
  icu::StringByteSink<std::string> sink(&out, b.length());
  b.toUTF8(sink);
  return out;
}

}  // namespace

std::string foundationFold(std::string_view bytes) { return fold(bytes, true); }

std::string foldCaseAndWidth(std::string_view bytes) { return fold(bytes, false); }

}  // namespace sorvenix::platform::text
