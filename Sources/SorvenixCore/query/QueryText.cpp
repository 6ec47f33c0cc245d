/*
 * Walks text by grapheme cluster while keeping UTF-16 offsets, and passes validation, folding and
 * composition on to other helpers. Text must be valid UTF-8 before the walk, which counts units by
 * lead bytes.
 */
#include "SorvenixCore/query/QueryText.hpp"

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Fold.hpp"

namespace sorvenix::core::querytext {

namespace text = platform::text;

std::string_view validText(std::string_view text, std::string& storage) {
  if (text::isValidUTF8(text)) return text;
  // The returned view points into storage, which must outlive it.
  storage = text::repairUTF8(text);
  return storage;
}

std::vector<Grapheme> graphemes(std::string_view text) {
  std::vector<Grapheme> result;
  const std::vector<std::size_t> bounds = text::graphemeBoundaries(text);
  result.reserve(bounds.empty() ? 0 : bounds.size() - 1);
  std::int64_t at = 0;
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const std::string_view g = text.substr(bounds[k], bounds[k + 1] - bounds[k]);
    std::int64_t units = 0;
    for (const char ch : g) {
      const auto b = static_cast<unsigned char>(ch);
      // Code points from U+10000 up take four UTF-8 bytes and a surrogate pair in UTF-16, hence 2.
      if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;  // a lead byte starts a code point
    }
    result.push_back({g, at, units});
    at += units;
  }
  return result;
}

// Qualified, because plain fold would name this function again.
std::string fold(std::string_view text) { return core::fold(text); }

std::string composed(std::string_view text) { return text::nfc(text); }

}  // namespace sorvenix::core::querytext
