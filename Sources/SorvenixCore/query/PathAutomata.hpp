// The two automata that decide path literals entry by entry without building
// paths: a folder's state after its path is kept, and each child resumes from
// it with "/" and its own name.
//
// SubstringAutomaton: the Knuth-Morris-Pratt automaton of a pattern as a full
// table, (m + 1) rows of 256 transitions, so each byte costs one look-up;
// state m, the match state, goes on matching. A pattern's occurrence anywhere
// in a path marks the path, and every path below it.
//
// GlobAutomaton: a glob of at most 63 positions run bit-parallel, all
// positions in one 64-bit set: "*" takes any bytes ("/" too), "?" one UTF-8
// character (a lead byte and the continuation bytes after it). A path matches
// when the whole of it matches the glob.
//
// Both may fold ASCII letters: a lower-case letter of the pattern then also
// accepts its capital, so raw name bytes compare as if A-Z were lowered.
//
// Threads: immutable after construction; any number of threads may run one.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

class SubstringAutomaton {
 public:
  using State = std::int32_t;

  // Requires: pattern shorter than 2^31 - 1 bytes (the caller keeps it far
  // smaller: the table takes 1 KiB per byte).
  SubstringAutomaton(std::string_view pattern, bool foldLetters);

  State start() const { return 0; }
  State step(State s, std::uint8_t b) const { return delta_[static_cast<std::size_t>(s) * 256 + b]; }
  bool isMatch(State s) const { return s == matchState_; }

  // The state after the bytes from s; `seen` becomes true when the match
  // state is reached at some byte.
  State run(State s, std::string_view bytes, bool& seen) const {
    for (const char c : bytes) {
      s = step(s, static_cast<std::uint8_t>(c));
      seen = seen || s == matchState_;
    }
    return s;
  }

  // The state of a folder's child from the folder's state s: after "/" and
  // the child's name; `seen` as for run.
  State child(State s, std::string_view name, bool& seen) const {
    s = step(s, '/');
    seen = seen || s == matchState_;
    return run(s, name, seen);
  }

 private:
  std::vector<State> delta_;
  State matchState_;
};

class GlobAutomaton {
 public:
  using State = std::uint64_t;

  // The most positions a glob may have: with the accept bit they fill a State.
  static constexpr int maxPositions = 63;

  // A glob's positions: one per byte of its literal pieces and per wildcard.
  static std::int64_t positions(const std::vector<Query::Pattern>& glob);

  // Requires: positions(glob) <= maxPositions.
  GlobAutomaton(const std::vector<Query::Pattern>& glob, bool foldLetters);

  State start() const { return start_; }
  bool accepts(State s) const { return (s & accept_) != 0; }

  // The state after the bytes from s. carry holds the positions a "?"
  // reaches once it has taken the character being read; a path starts with 0.
  State run(State s, std::string_view bytes, State& carry) const {
    for (const char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      // A continuation byte belongs to the character a "?" took at its lead byte.
      if (b < 0x80 || b > 0xBF) carry = (s & one_) << 1;
      s = closure((s & star_) | carry | ((s & mask_[b]) << 1));
    }
    return s;
  }

  // The state of a folder's child from the folder's state s: after "/" and
  // the child's name.
  State child(State s, std::string_view name) const {
    State carry = 0;
    s = run(s, "/", carry);
    return run(s, name, carry);
  }

 private:
  // A star may match nothing: a reached star also reaches what follows it.
  State closure(State s) const {
    for (;;) {
      const State next = s | ((s & star_) << 1);
      if (next == s) return s;
      s = next;
    }
  }

  State mask_[256] = {};
  State star_ = 0;
  State one_ = 0;
  State accept_ = 0;
  State start_ = 0;
};

}  // namespace sorvenix::core
