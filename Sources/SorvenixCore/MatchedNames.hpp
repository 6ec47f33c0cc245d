// MatchedNames: the outcome of the plain-name search per interned name.
//
// One slot per name id rather than per entry: every entry that shares a name
// shares its outcome, and the scan grades each distinct name once.
// FileIndex::entries turns the slots back into entry ids. The slots are
// ScratchBytes, so a search does not fault in fresh pages for them.
//
// Ownership and threads: owned by one search, for its duration. The pool
// scan's chunks write the slots of the names inside their own byte ranges,
// so writers never share a slot; bytes (not std::vector<bool>, whose
// neighbouring bits share a word) keep neighbouring slots independent.
#pragma once

#include <cstdint>

#include "SorvenixCore/ScratchBytes.hpp"

namespace sorvenix::core {

struct MatchedNames {
  // The tier byte of a name that did not match; any byte above 3 means the same.
  static constexpr std::uint8_t noMatch = 255;

  // MatchTier raw value of each matching name, noMatch for the others.
  ScratchBytes tier;
  // Per name, 1 when it holds every case term; empty unless the search is cased.
  ScratchBytes caseExact;

  // count slots, all noMatch, and as many case flags (all 0) when cased.
  MatchedNames(std::int64_t count, bool cased) : tier(count, noMatch), caseExact(cased ? count : 0, 0) {}

  // Gives both tables back.
  void release() {
    tier.release();
    caseExact.release();
  }
};

}  // namespace sorvenix::core
