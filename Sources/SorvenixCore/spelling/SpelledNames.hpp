// SpelledNames: romanized spellings (Hanyu Pinyin without tones) of the names
// of an index that hold Han ideographs, so that 北京照片.pdf is found by
// "beijing" or "bj".
//
// A record is one spelling of one name: its full form (syllable after
// syllable, non-Han words as they are) and its initials (one letter per Han
// syllable, non-Han words whole). All records live back to back in two flat
// byte arrays with one flag byte per byte and offset tables; a name with
// polyphonic characters has up to 4 consecutive records.
//
// The cache lives in the index (FileIndex::spelledNames), is built lazily by
// FileIndex::prepareSpelledNames(), extended as the index grows and rebuilt
// from scratch after a compaction. It is not saved in index.bin.
//
// Threads: a plain value with no lock; the index lock guards it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "SorvenixCore/store/CacheStamp.hpp"

namespace sorvenix::core {

struct SpelledNames {
  // Bits of fullFlags and initialsFlags.
  // A match may begin here: the first byte of a syllable or of a word.
  static constexpr std::uint8_t syllableStartFlag = 1;
  // The first byte of the name's first syllable, of a non-Han word, or of a
  // Han syllable right after a non-Han word.
  static constexpr std::uint8_t wordStartFlag = 2;
  // The byte belongs to the reading of a Han character.
  static constexpr std::uint8_t hanFlag = 4;

  // The index's layoutVersion the cache was built for.
  CacheStamp layout;
  // Name ids below this have been examined.
  std::int64_t namesCovered = 0;
  // Entry ids below this have been filed under their names.
  std::int64_t entriesCovered = 0;
  // For each spelled name id (a name with at least one record, and only
  // those), the ids of the entries carrying it, ascending (tombstones
  // included; consumers skip them).
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> entries;
  // Per record: the name id it spells.
  std::vector<std::int32_t> recordName;
  // Record r's full form is full[fullStart[r] ..< fullStart[r + 1]]; one more
  // element than there are records.
  std::vector<std::int32_t> fullStart{0};
  std::vector<std::uint8_t> full;
  std::vector<std::uint8_t> fullFlags;
  // The same for the initials.
  std::vector<std::int32_t> initialsStart{0};
  std::vector<std::uint8_t> initials;
  std::vector<std::uint8_t> initialsFlags;
  // Pinyin::readings per Han character (UTF-8) met so far.
  std::unordered_map<std::string, std::vector<std::string>> readings;

  // Number of records.
  std::size_t recordCount() const { return recordName.size(); }

  // Makes the records of one name (its id and its text, decoded with U+FFFD
  // for bad bytes). Adds nothing for a name without Han words. Gives the
  // name an empty entry list when records were added.
  // Requires: name >= 0, and the name was not added before.
  void add(std::int32_t name, std::string_view text);

  // Record number -> whether some match of term begins at the very start of
  // that record's full form or initials. A match begins on a syllable start
  // (a term of 1 or 2 bytes over the initials: on a word start), lies inside
  // one record and touches at least one Han byte. An empty term matches
  // nothing.
  std::unordered_map<std::int32_t, bool> records(std::string_view term) const;

  // Bytes held by the arrays, for the index's memory report (readings not
  // counted).
  std::int64_t allocatedBytes() const;
};

}  // namespace sorvenix::core
