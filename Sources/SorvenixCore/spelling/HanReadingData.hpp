// HanReadingData: the arrays behind HanReadingTable. The build generates their
// definitions (HanReadingData.cpp in the build folder) with the program
// tools/MakeHanReadings.cpp, which reads every Han code point through HanLatin
// once. Read them only through HanReadingTable.
//
// Layout: the Han code points lie in a few runs (kRanges); numbering them one
// after another gives each a position. Bit p % 64 of kPresent[p / 64] says
// whether position p has a non-empty reading; kRankBefore[w] counts the set
// bits of the words before w, so the set bits number the readings, and
// kReadingOf[that number] is the reading's index. Reading i is
// kText[kTextStart[i] ..< kTextStart[i + 1]] (a-z).
//
// Threads: constant data, safe on every thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvenix::core::hanreadingdata {

struct Range {
  std::uint32_t first;     // the run's first code point
  std::uint32_t last;      // its last code point
  std::uint32_t position;  // the position of `first`
};

// Ascending and disjoint.
extern const Range kRanges[];
extern const std::size_t kRangeCount;
// Sum of the runs' lengths.
extern const std::size_t kPositionCount;

// (kPositionCount + 63) / 64 words each.
extern const std::uint64_t kPresent[];
extern const std::uint32_t kRankBefore[];

// One entry per set bit of kPresent.
extern const std::uint16_t kReadingOf[];

// The distinct readings, sorted; kTextStart has kReadingCount + 1 entries.
extern const char kText[];
extern const std::uint16_t kTextStart[];
extern const std::size_t kReadingCount;

}  // namespace sorvenix::core::hanreadingdata
