// HanReadingTable: the HanLatin reading of every single Han code point (the
// code points whose script ICU gives as Han), generated at build time so that
// reading a Han character never has to build ICU's Han-Latin transliterator.
//
// The table was made with the ICU the program links, so its readings are the
// ones HanLatin::reading would give for the code point alone.
//
// Threads: constant data, safe on every thread.
#pragma once

#include <optional>
#include <string_view>

namespace sorvenix::core {

struct HanReadingTable {
  HanReadingTable() = delete;

  // HanLatin::reading of the code point's UTF-8, possibly empty, when the
  // table holds the code point; nullopt when it does not (the code point is
  // not Han). The view points into constant data.
  static std::optional<std::string_view> reading(char32_t codePoint);
};

}  // namespace sorvenix::core
