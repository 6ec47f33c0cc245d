/*
 * Folds text for matching, taking a bytewise path for pure ASCII and the Unicode conversion for
 * the rest.
 */
#include "SorvenixCore/base/Fold.hpp"

#include "Platform/Text/Text.hpp"
#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

void fold(std::string_view bytes, std::string& into) {
  if (bytes.empty()) return;
  if (platform::text::isASCII(bytes)) {
    appendLoweredASCII(bytes, into);
    return;
  }
  into += platform::text::foldNFCLower(bytes);
}

std::string fold(std::string_view text) {
  std::string out;
  fold(text, out);
  return out;
}

std::optional<std::string> unicodeFold(std::string_view name) {
  if (platform::text::isASCII(name)) return std::nullopt;
  std::string f = platform::text::foldNFCLower(name);
  // Non-ASCII names can still need no stored form: composed "Aé" folds to "aé", its lowered bytes,
  // while "É" does not.
  if (equalsLoweredASCII(name, f)) return std::nullopt;
  return f;
}

}  // namespace sorvenix::core
