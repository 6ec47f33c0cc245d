// MatchedNames: the outcome of the plain-name search per interned name.
//
// Per name id rather than per entry: every entry that shares a name shares
// its outcome, and the scan grades each distinct name once. FileIndex turns
// the names back into entry ids.
//
// finish() leaves the matching names in ascending order with their grades
// (tier, case flag) at the same index: what a search that visits only the
// entries of those names needs, made in proportion to the matches. A search
// that passes over every entry asks lookup() instead, which adds a bit per
// name and a count per 64 names (the set bits before them), so that a
// name's grade is found by the rank of its bit: a bit and a half per name,
// not a byte or two.
//
// Ownership and threads: owned by one search, for its duration. The pool
// scan's chunks call add() at once, each for the names of its own byte range
// and under its own chunk number; everything else is called from one thread
// while no add() runs. The finished names and a made lookup() may be read by
// many threads.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "SorvenixCore/base/NameBits.hpp"
#include "SorvenixCore/base/ScratchBytes.hpp"

namespace sorvenix::core {

class MatchedNames {
 public:
  // The tier of a name that did not match.
  static constexpr std::uint8_t noMatch = 255;

  // count names, none matched, for a scan in `chunks` chunks.
  // Requires: count >= 0, chunks >= 0.
  MatchedNames(std::int64_t count, std::int64_t chunks);

  // Chunk `chunk` found that `name` matched with tier (a MatchTier raw value)
  // and case flag. Requires: chunk < chunks; within a chunk names come
  // ascending, all below those of later chunks; a name is added once;
  // name < count.
  void add(std::int64_t chunk, std::uint32_t name, std::uint8_t tier, bool caseExact) {
    chunks_[static_cast<std::size_t>(chunk)].grades.push_back({name, tier, caseExact});
  }

  // A name graded apart from the scan, after it, in any order; a name the
  // scan added too takes this grade. Requires: not called twice for one
  // name; name < count; finish() not called yet.
  void addLater(std::uint32_t name, std::uint8_t tier, bool caseExact) { later_.push_back({name, tier, caseExact}); }

  // Puts the names and their grades in name order.
  // Requires: called once, after every add.
  void finish();

  // The matching names, ascending; tiers()[k] and caseFlags()[k] (1 or 0)
  // grade names()[k]. Requires: finish(); valid until release().
  std::span<const std::uint32_t> names() const { return names_; }
  std::span<const std::uint8_t> tiers() const { return tiers_; }
  std::span<const std::uint8_t> caseFlags() const { return caseExact_; }

  // The grades by name, through plain pointers to the finished tables.
  struct Lookup {
    const std::uint64_t* words;
    const std::uint32_t* before;    // per word: set bits in the words before it
    const std::uint8_t* tiers;      // per matching name, in name order
    const std::uint8_t* caseFlags;  // the same

    // The tier of name, noMatch when it did not match.
    std::uint8_t tier(std::uint32_t name) const {
      const std::uint64_t word = words[name >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (name & 63);
      if ((word & bit) == 0) return noMatch;
      return tiers[rank(name, word, bit)];
    }

    // Whether a matching name holds every case term; false for the others.
    bool caseExact(std::uint32_t name) const {
      const std::uint64_t word = words[name >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (name & 63);
      return (word & bit) != 0 && caseFlags[rank(name, word, bit)] != 0;
    }

    std::size_t rank(std::uint32_t name, std::uint64_t word, std::uint64_t bit) const {
      return before[name >> 6] + static_cast<std::size_t>(std::popcount(word & (bit - 1)));
    }
  };

  // Makes the bits and their counts on the first call.
  // Requires: finish(); valid until release().
  Lookup lookup();

  // Gives the tables back.
  void release();

 private:
  void makeLookup();

  struct Grade {
    std::uint32_t name;
    std::uint8_t tier;
    bool caseExact;
  };

  // One chunk's grades, in name order, away from its neighbours' cache
  // lines: chunks append at once from different threads (see PerChunk in
  // SearchLoops.hpp).
  struct ChunkGrades {
    std::vector<Grade> grades;
    char padding[64];
  };

  std::int64_t count_;
  std::vector<ChunkGrades> chunks_;
  std::vector<Grade> later_;
  std::vector<std::uint32_t> names_;  // the matching names, ascending
  std::vector<std::uint8_t> tiers_;   // per matching name, in name order
  std::vector<std::uint8_t> caseExact_;
  bool looked_ = false;  // bits_ and before_ made
  NameBits bits_;
  ScratchBytes before_;  // per word: set bits in the words before it (uint32)
};

}  // namespace sorvenix::core
