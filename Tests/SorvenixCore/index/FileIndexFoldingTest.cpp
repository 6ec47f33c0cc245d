/*
 * Checks the folding of file names against a table of hex-coded inputs and results, first through
 * the static functions and then through names appended to a FileIndex. fold gives the complete
 * folded text, while unicodeFold gives a value only where lowering A-Z would not be enough. The
 * index must follow the same split: it sets unicodeFlag on the entry and fills unicodeFoldedAt for
 * the name in just those cases.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SorvenixCore/index/FileIndex.hpp"
#include "Support/TextBytes.hpp"

namespace sorvenix::core {
namespace {

using sorvenix::testing::hex;

// Turns each pair of hex digits into one byte, so "c3a9" gives the bytes C3 A9. An odd last digit
// is dropped, and std::stoi throws on a pair such as "zz".
std::string unhex(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Expected folds from the independent oracle
//   unicodedata.normalize('NFC', b.decode('utf-8', 'replace')).lower().encode()
// (Python 3.11), as hex. `stored` says whether the name keeps a folded form:
// whether the fold differs from the bytes with only A-Z lowered.
struct FoldCase {
  const char* input;
  const char* folded;
  bool stored;
  const char* what;
};
// In 434146c389 lowering A-Z alone gives 636166c389, which still differs from the fold 636166c3a9,
// so stored is true. The input 636166c3a9 is already its own fold, so stored is false.
const FoldCase kFoldCases[] = {
    {"524541444d452e6d64", "726561646d652e6d64", false, "ASCII capitals"},
    {"4d616b6566696c652d322e305f58", "6d616b6566696c652d322e305f78", false, "ASCII digits and punctuation"},
    {"636166c3a9", "636166c3a9", false, "composed lower case"},
    {"434146c389", "636166c3a9", true, "capitals with a composed accent"},
    {"63616665cc81", "636166c3a9", true, "combining accent after its letter"},
    {"43414645cc81", "636166c3a9", true, "decomposed capitals"},
    {"ff", "efbfbd", true, "invalid byte"},
    {"61ff42", "61efbfbd62", true, "invalid byte inside ASCII"},
    {"c328", "efbfbd28", true, "truncated sequence"},
    {"e697a5e69cace8aa9e", "e697a5e69cace8aa9e", false, "Japanese"},
    {"cea3ce91cea3", "cf83ceb1cf82", true, "Greek capitals with a final sigma"},
    {"53747261c39f65", "73747261c39f65", false, "sharp s: only ASCII changes"},
    {"c4b07374616e62756c", "69cc877374616e62756c", true, "dotted capital I lowers to two code points"},
    {"c3854e47535452c3964d", "c3a56e67737472c3b66d", true, "Scandinavian capitals"},
    {"e284a6", "cf89", true, "ohm sign composes to omega"},
    {"efbca6efbd95efbd8cefbd8c", "efbd86efbd95efbd8cefbd8c", true, "full-width capital"},
    {"d094d09ed09ad0a3d09cd095d09dd0a22e747874", "d0b4d0bed0bad183d0bcd0b5d0bdd1822e747874", true, "Cyrillic"},
    {"e18480e185a1", "eab080", true, "Hangul jamo compose"},
    {"ed959ceab5adec96b4", "ed959ceab5adec96b4", false, "Hangul syllables"},
};

TEST(FileIndexFolding, MatchesNormalizeThenLower) {
  for (const FoldCase& c : kFoldCases) {
    const std::string input = unhex(c.input);
    EXPECT_EQ(hex(FileIndex::fold(input)), c.folded) << c.what;
    std::string into = "prefix";
    // This form appends to its target, so text that is already there has to survive in front of
    // the fold.
    FileIndex::fold(input, into);
    EXPECT_EQ(into, "prefix" + unhex(c.folded)) << c.what;

    const std::optional<std::string> stored = FileIndex::unicodeFold(input);
    EXPECT_EQ(stored.has_value(), c.stored) << c.what;
    if (stored) {
      EXPECT_EQ(hex(*stored), c.folded) << c.what;
    }
  }
}

TEST(FileIndexFolding, EmptyInputFoldsToNothing) {
  EXPECT_EQ(FileIndex::fold(""), "");
  std::string into = "x";
  FileIndex::fold("", into);
  EXPECT_EQ(into, "x");
  EXPECT_FALSE(FileIndex::unicodeFold("").has_value());
}

TEST(FileIndexFolding, AppendedNamesCarryTheirStoredForm) {
  FileIndex index("/");
  std::lock_guard guard(index.lock);
  NameBatch batch;
  for (const FoldCase& c : kFoldCases) batch.add(unhex(c.input), false, false);
  const std::int32_t first = index.append(batch, 0);
  for (std::size_t k = 0; k < std::size(kFoldCases); ++k) {
    const FoldCase& c = kFoldCases[k];
    // A batch gets consecutive ids starting at the returned one, so row k of the table is entry
    // first + k.
    const auto id = static_cast<std::int32_t>(first + k);
    EXPECT_EQ((index.flags[id] & FileIndex::unicodeFlag) != 0, c.stored) << c.what;
    const std::uint32_t name = index.nameId[id];
    // The stored forms are keyed by name id, not entry id, whereas the flag above belongs to the
    // entry.
    EXPECT_EQ(index.unicodeFoldedAt.contains(static_cast<std::int32_t>(name)), c.stored) << c.what;
    // The folded form of every name: stored, or raw bytes with A-Z lowered.
    std::string folded(index.internedFoldedName(name));
    for (char& ch : folded) {
      // 'A' is 65 and 'a' is 97, hence 32. Bytes of multi-byte UTF-8 sequences are 128 or more, so
      // they are never touched.
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    }
    EXPECT_EQ(hex(folded), c.folded) << c.what;
  }
}

}  // namespace
}  // namespace sorvenix::core
