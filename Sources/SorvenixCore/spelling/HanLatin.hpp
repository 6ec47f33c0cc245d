// HanLatin: the Mandarin reading of text from ICU's "Han-Latin" transliterator,
// reduced to the letters a-z (decomposed and lowered, tone marks and everything
// else dropped, u with a diaeresis written v).
//
// This is the live source of the readings in HanReadingTable, which the build
// generates with it, and the fallback for text the table does not hold. The
// first call in a process is slow: ICU compiles its Han-Latin rules (about
// 0.1 s) and caches them.
//
// Threads: safe on every thread; each thread keeps its own transliterator,
// since ICU transliterators are not thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace sorvenix::core {

struct HanLatin {
  HanLatin() = delete;

  // The reduced reading of text (UTF-8; bad bytes read as U+FFFD). Empty when
  // the transliteration leaves no letter or ICU cannot make a transliterator.
  static std::string reading(std::string_view text);
};

}  // namespace sorvenix::core
