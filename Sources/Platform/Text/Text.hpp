// Unicode text helpers on ICU, shared by every subsystem.
//
// Inputs are byte strings that are usually UTF-8; file names need not be.
// Every function that decodes replaces each maximal ill-formed subpart with
// one U+FFFD, the rule of Python's bytes.decode('utf-8', errors='replace'):
// a lead byte followed by a valid prefix of its sequence is one U+FFFD, and
// each byte that can start no sequence (80-C1, F5-FF, and the lead of an
// overlong or of a UTF-8-encoded surrogate) is one U+FFFD by itself. Results
// are therefore valid UTF-8 ("repaired text" below means this decoding).
//
// All functions are thread-safe and return values the caller owns. ICU
// objects that are not thread-safe (the break iterator) are kept per thread;
// the normalizers are ICU's shared immutable singletons. ASCII input takes a
// fast path without ICU. Missing ICU data stops the process with a message.
//
// Requires (all functions): inputs shorter than 2 GiB, ICU's length limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvenix::platform::text {

// True when every byte is below 0x80.
bool isASCII(std::string_view bytes);

// True when bytes are well-formed UTF-8 (no U+FFFD would be inserted).
bool isValidUTF8(std::string_view bytes);

// The repaired text: bytes decoded with U+FFFD replacement, re-encoded as
// UTF-8. Well-formed input comes back unchanged.
std::string repairUTF8(std::string_view bytes);

// The repaired text as UTF-16.
std::u16string toUTF16(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUTF16(std::u16string_view units);

// Unicode Normalization Form C of the repaired text.
std::string nfc(std::string_view bytes);

// Full lowercase mapping of the repaired text in the root locale (no
// Turkish or Lithuanian tailoring): İ becomes i + U+0307, capital sigma
// becomes final ς at the end of a word. Agrees with Python's str.lower().
std::string lowercase(std::string_view bytes);

// The index's folding: repaired, NFC, then full lowercase in the root locale;
// equal to Python's unicodedata.normalize('NFC', s).lower() of the repaired
// text, final sigma included ("ΟΔΟΣ" folds to "οδος", "ΟΔΟσ" to "οδοσ", so
// the two do not match each other). The result is not renormalized:
// lowercasing may leave it outside NFC (İ gives i + U+0307).
std::string foldNFCLower(std::string_view bytes);

// Same, replacing the contents of out, so that a loop over many names can
// reuse one buffer: no allocation once out and this thread's scratch have
// grown to the longest name.
void foldNFCLower(std::string_view bytes, std::string& out);

// Foundation-style folding, case-, diacritic- and width-insensitive: equal
// results mean the strings compare equal under those options. On the
// repaired text: fullwidth and halfwidth forms (decomposition type <wide> or
// <narrow>) become their usual-width character; full case folding (ß gives
// ss, both sigmas give σ, İ gives i); NFD, then every nonspacing mark (Mn)
// is dropped (accents, kana voicing marks, combining marks of any script);
// finally NFC. Letters without a decomposition keep their shape (ø, ł). The
// result folds to itself.
std::string foundationFold(std::string_view bytes);

// Foundation-style folding for case and width alone: the width and case
// steps of foundationFold, then NFC; diacritics and other marks stay
// ("ＮÄCHSTE" folds to "nächste"). The result folds to itself.
std::string foldCaseAndWidth(std::string_view bytes);

// The pieces of the repaired text between runs of white space (Unicode
// White_Space: blanks, tabs, line breaks, U+3000 ...); no empty pieces, so
// leading, trailing and repeated white space make none.
std::vector<std::string> splitAtWhiteSpace(std::string_view bytes);

// The pieces of the bytes between separator bytes; no empty pieces, so
// leading, trailing and repeated separators make none ("/a//b/" at '/'
// gives "a", "b"). The views point into `bytes`.
std::vector<std::string_view> splitAt(std::string_view bytes, char separator);

// Byte offsets of the extended grapheme-cluster boundaries of the repaired
// text, starting with 0 and ending with its byte length ({0} for "").
std::vector<std::size_t> graphemeBoundaries(std::string_view utf8);

// Number of grapheme clusters of the repaired text.
std::size_t graphemeCount(std::string_view utf8);

// Byte length of the first `count` grapheme clusters of utf8; utf8.size()
// when it has no more than `count`. Walks only as far as it needs.
// Requires: utf8 is valid UTF-8 (repair it first).
std::size_t graphemePrefixLength(std::string_view utf8, std::size_t count);

// Largest grapheme boundary at or below byteLimit; utf8.size() when
// byteLimit is at or beyond it. A limit inside a sequence or cluster gives
// the boundary before it, so the prefix never cuts a character.
// Requires: utf8 is valid UTF-8 (repair it first).
std::size_t graphemeBoundaryAtOrBelow(std::string_view utf8, std::size_t byteLimit);

// UTF-16 offset of the code point that starts at byteOffset: the UTF-16
// length of the repaired form of utf8[0, byteOffset). byteOffset at or
// beyond utf8.size() gives the UTF-16 length.
// Requires: byteOffset starts a code point (or a U+FFFD replacement).
std::size_t utf16Offset(std::string_view utf8, std::size_t byteOffset);

// UTF-16 length of the repaired text.
std::size_t utf16Length(std::string_view bytes);

}  // namespace sorvenix::platform::text
