// PathLiteralStates: a path literal decided for a few entries of a large
// index without a table over every entry and without building each entry's
// path. The literal's automaton (PathAutomata.hpp) runs from the root's
// state down the folders above an entry, "/" and a name at a time, as the
// path tables do; a Walker keeps the state after each folder it met, so
// entries that share folders pass over them once.
//
// A text without wildcards whose last piece (after its last "/", or all of
// it) is not empty can go a cheaper way: an occurrence in a path ends inside
// one name, which therefore holds that piece. Given the names that hold it
// (a scan of the names pool finds them), an entry holds the text when the
// name of the entry or of a folder above it holds the piece and an
// occurrence ends there: the automaton runs only at such names, over the
// few folders above them that the occurrence could span.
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

#include "SorvenixCore/base/NameBits.hpp"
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

  // The same, told which names hold the literal's endPiece: with them only
  // those names are read. Requires as above, and endPiece(literal) not
  // empty; endNames has the bit of every name that holds it (more bits
  // cost time, not correctness).
  PathLiteralStates(const FileIndex& index, const Query::Literal& literal, NameBits endNames);

  // The bytes that every name at which an occurrence of the literal's text
  // ends holds, A-Z lowered as a scan of the names pool takes them (the
  // scan cannot judge names with a stored folded form: they count as
  // holding it): the text's last piece after its last "/", or all of it
  // without one. Empty for a glob and for a text that ends in "/".
  static std::string endPiece(const Query::Literal& literal);

  class Walker {
   public:
    Walker(const PathLiteralStates& states, const FileIndex& index, const NameView& view);
    // Whether the literal's text holds for entry e's full path (negation
    // not applied). Requires: 0 < e < index.count().
    bool holds(std::int64_t e);

   private:
    std::string_view nameOf(std::int64_t e);
    // holds() by the names that hold the last piece.
    bool holdsByEnds(std::int64_t e);
    // endsAt, kept for each entry once asked.
    bool endsAtKept(std::int64_t e);
    // Whether an occurrence of the text ends in entry e's name: the
    // automaton run over the end of its path, from as many folders above
    // it as the text could reach back.
    bool endsAt(std::int64_t e);

    // The state kept for a folder (by the last piece: whether an
    // occurrence ends in an entry's name), or null.
    const std::uint64_t* known(std::int32_t folder) const;
    void keep(std::int32_t folder, std::uint64_t state);

    struct Slot {
      std::int32_t folder = 0;  // 0: empty (the root is never kept)
      std::uint64_t state = 0;
    };

    const PathLiteralStates& states_;
    const FileIndex& index_;
    const NameView& view_;
    // Folder id -> state after its path (or entry id -> whether an
    // occurrence ends in its name): open addressing, a power of two of
    // slots, at most half of them used.
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::int32_t> chain_;
    // By the last piece: folders met lately, each (id << 1) | whether the
    // text occurs at or above it; 0 = empty. A slot per folder's hash,
    // overwritten on a collision.
    static constexpr std::size_t recentSlots = 4096;
    std::vector<std::uint64_t> recent_;
    std::vector<std::int32_t> above_;  // endsAt's folders
    std::string composed_;
  };

 private:
  // A state with its flag: for a substring, the automaton's state and (bit
  // 32) whether the text occurred; for a glob, the glob's positions.
  using Packed = std::uint64_t;
  Packed follow(Packed state, std::string_view name) const;
  bool flag(Packed state) const;

  bool caseSensitive_;
  std::int64_t textBytes_ = 0;
  NameBits endNames_;  // with a bit, the cheaper way is taken
  std::optional<SubstringAutomaton> substring_;
  std::optional<GlobAutomaton> glob_;
  Packed root_ = 0;
};

}  // namespace sorvenix::core
