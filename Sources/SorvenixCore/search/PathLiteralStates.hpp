// PathLiteralStates: a path literal decided for a few entries of a large
// index without a table over every entry and without building each entry's
// path. The literal's automaton (PathAutomata.hpp) runs from the root's
// state down the folders above an entry, "/" and a name at a time, as the
// path tables do; a Walker keeps the state after each folder it met, so
// entries that share folders pass over them once.
//
// The answer is the one the matcher gives on the entry's path bytes, and
// the path tables on the entry.
//
// Threads: PathLiteralStates is immutable after construction and may be
// shared; a Walker belongs to one thread. Both are valid while the index
// and the NameView are (the caller holds FileIndex::lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SorvenixCore/query/PathAutomata.hpp"
#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

class FileIndex;
struct NameView;

class PathLiteralStates {
 public:
  // Requires: a path literal with text, and a glob (if any) of at most
  // GlobAutomaton::maxPositions positions.
  PathLiteralStates(const FileIndex& index, const Query::Literal& literal);

  class Walker {
   public:
    Walker(const PathLiteralStates& states, const FileIndex& index, const NameView& view);
    // Whether the literal's text holds for entry e's full path (negation
    // not applied). Requires: 0 < e < index.count().
    bool holds(std::int64_t e);

   private:
    std::string_view nameOf(std::int64_t e);

    // The state kept for a folder, or null.
    const std::uint64_t* known(std::int32_t folder) const;
    void keep(std::int32_t folder, std::uint64_t state);

    struct Slot {
      std::int32_t folder = 0;  // 0: empty (the root is never kept)
      std::uint64_t state = 0;
    };

    const PathLiteralStates& states_;
    const FileIndex& index_;
    const NameView& view_;
    // Folder id -> state after its path: open addressing, a power of two of
    // slots, at most half of them used.
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::int32_t> chain_;
    std::string composed_;
  };

 private:
  // A state with its flag: for a substring, the automaton's state and (bit
  // 32) whether the text occurred; for a glob, the glob's positions.
  using Packed = std::uint64_t;
  Packed follow(Packed state, std::string_view name) const;
  bool flag(Packed state) const;

  bool caseSensitive_;
  std::optional<SubstringAutomaton> substring_;
  std::optional<GlobAutomaton> glob_;
  Packed root_ = 0;
};

}  // namespace sorvenix::core
