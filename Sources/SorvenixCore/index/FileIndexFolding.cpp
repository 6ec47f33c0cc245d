// Folding of names and query text for case-insensitive matching.
#include "Platform/Text/Text.hpp"
#include "SorvenixCore/FileIndex.hpp"

namespace sorvenix::core {

namespace {

using platform::text::isASCII;

char lowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

}  // namespace

// Appends to what `into` already holds. Empty input leaves it unchanged.
void FileIndex::fold(std::string_view bytes, std::string& into) {
  if (bytes.empty()) return;
  // ASCII text keeps its length when lowered, so one resize is enough and the bytes are written in
  // place.
  if (isASCII(bytes)) {
    const std::size_t at = into.size();
    into.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) into[at + i] = lowerASCII(bytes[i]);
    return;
  }
  into += platform::text::foldNFCLower(bytes);
}

std::string FileIndex::fold(std::string_view text) {
  std::string out;
  fold(text, out);
  return out;
}

// Returns a value only when lowering the ASCII letters alone would not give the folded form;
// nullopt means that cheaper lowering is enough.
std::optional<std::string> FileIndex::unicodeFold(std::string_view name) {
  if (isASCII(name)) return std::nullopt;
  std::string f = platform::text::foldNFCLower(name);
  // A different length already proves a difference. With equal length, "É" (C3 89) folds to C3 A9
  // and is returned, while "日.TXT" differs only in ASCII case and gives nullopt.
  if (f.size() == name.size()) {
    bool same = true;
    for (std::size_t i = 0; i < f.size() && same; ++i) same = f[i] == lowerASCII(name[i]);
    if (same) return std::nullopt;
  }
  return f;
}

}  // namespace sorvenix::core
