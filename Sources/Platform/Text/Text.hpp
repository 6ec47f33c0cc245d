// Unicode text helpers on ICU, shared by every subsystem.
//
// Inputs are byte strings that are usually UTF-8; file names need not be.
// Every function that decodes replaces each maximal ill-formed subpart with
// U+FFFD (the same rule as Python's errors='replace'), so results are valid
// UTF-8. All functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::text {

// True when bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

// bytes decoded with U+FFFD replacement, re-encoded as UTF-8.
std::string repairUTF8(std::string_view bytes);

// UTF-8 (repaired) to UTF-16 and back.
std::u16string toUTF16(std::string_view bytes);
std::string fromUTF16(std::u16string_view units);

// Unicode Normalization Form C.
std::string nfc(std::string_view bytes);

// Full lowercase mapping in the root locale.
std::string lowercase(std::string_view bytes);

// The index's folding: repaired, NFC, then full lowercase in the root locale;
// equal to Python's unicodedata.normalize('NFC', s).lower() of the repaired
// text (final sigma included: "ΟΔΟΣ" folds to "οδος"). ASCII input makes no
// ICU call.
std::string foldNFCLower(std::string_view bytes);

// Same, replacing the contents of out, so that a loop over many names can
// reuse one buffer: no allocation once out and this thread's scratch have
// grown to the longest name.
void foldNFCLower(std::string_view bytes, std::string& out);

// Foundation-style folding: case-, diacritic- and width-insensitive. Equal
// results mean the strings compare equal under those options.
std::string foundationFold(std::string_view bytes);

// Byte offsets of the grapheme-cluster boundaries of the repaired text,
// starting with 0 and ending with its byte length.
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// Number of grapheme clusters.
std::size_t graphemeCount(std::string_view utf8);

// Largest grapheme boundary at or below byteLimit (utf8 must be valid).
std::size_t graphemeBoundaryAtOrBelow(std::string_view utf8, std::size_t byteLimit);

// UTF-16 offset of the code point that starts at byteOffset of valid UTF-8;
// byteOffset == utf8.size() gives the UTF-16 length.
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset);

// UTF-16 length of the repaired text.
std::size_t utf16Length(std::string_view bytes);

}  // namespace sorvenix::platform::text
