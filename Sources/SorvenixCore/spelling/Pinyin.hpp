// Pinyin: the romanized readings (Hanyu Pinyin without tones) of one Han
// character.
//
// The first reading is that of ICU's "Han-Latin" transliterator, reduced to
// the letters a-z (ü written as v, tone marks dropped; see HanLatin). For a
// single Han code point it comes from HanReadingTable, generated from that
// transliterator at build time, so reading Han is cheap from the first call;
// anything else goes through the transliterator itself. A fixed table adds the
// other common readings of characters with several pronunciations.
//
// Threads: safe on every thread. The table of other readings is built once on
// first use and only read afterwards.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sorvenix::core {

struct Pinyin {
  Pinyin() = delete;

  // Extra readings per character (UTF-8), each row in the order its readings
  // are added after the transliterator's own one. Built on first use.
  static const std::unordered_map<std::string, std::vector<std::string>>& others();

  // The readings of one character (a grapheme cluster as UTF-8, NFC), at least
  // one, each a byte string of a-z, without repeats. A character that neither
  // the transliterator nor the table can read has its own bytes as its only
  // reading.
  static std::vector<std::string> readings(std::string_view character);
};

}  // namespace sorvenix::core
