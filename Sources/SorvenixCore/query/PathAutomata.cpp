#include "SorvenixCore/query/PathAutomata.hpp"

#include <algorithm>
#include <cassert>

#include "SorvenixCore/base/Ascii.hpp"

namespace sorvenix::core {

SubstringAutomaton::SubstringAutomaton(std::string_view pattern, bool foldLetters)
    : delta_((pattern.size() + 1) * 256, 0), matchState_(static_cast<State>(pattern.size())) {
  const auto m = static_cast<std::size_t>(matchState_);
  auto row = [&](std::size_t s) { return delta_.begin() + static_cast<std::ptrdiff_t>(s * 256); };
  auto byteAt = [&](std::size_t j) { return static_cast<std::uint8_t>(pattern[j]); };
  if (m > 0) row(0)[byteAt(0)] = 1;
  // x: the state the automaton is in after the pattern's bytes 1 ..< j, the
  // longest proper border of the prefix of length j.
  std::size_t x = 0;
  for (std::size_t j = 1; j <= m; ++j) {
    std::copy(row(x), row(x) + 256, row(j));
    if (j < m) {
      row(j)[byteAt(j)] = static_cast<State>(j + 1);
      x = static_cast<std::size_t>(row(x)[byteAt(j)]);
    }
  }
  if (foldLetters) {
    for (std::size_t s = 0; s <= m; ++s) {
      for (int c = 'a'; c <= 'z'; ++c) row(s)[c - 0x20] = row(s)[c];
    }
  }
}

std::int64_t GlobAutomaton::positions(const std::vector<Query::Pattern>& glob) {
  std::int64_t count = 0;
  for (const Query::Pattern& piece : glob) {
    count += piece.kind == Query::Pattern::Kind::literal ? static_cast<std::int64_t>(piece.bytes.size()) : 1;
  }
  return count;
}

GlobAutomaton::GlobAutomaton(const std::vector<Query::Pattern>& glob, bool foldLetters) {
  assert(positions(glob) <= maxPositions);
  int position = 0;
  // Past 63 positions nothing is added (no shift beyond the word), so an
  // oversized glob, which callers never pass, matches nothing.
  auto next = [&]() -> State { return position < maxPositions ? State{1} << position++ : 0; };
  for (const Query::Pattern& piece : glob) {
    switch (piece.kind) {
      case Query::Pattern::Kind::star:
        star_ |= next();
        break;
      case Query::Pattern::Kind::one:
        one_ |= next();
        break;
      case Query::Pattern::Kind::literal:
        for (const char c : piece.bytes) {
          const auto b = static_cast<std::uint8_t>(c);
          const State bit = next();
          mask_[b] |= bit;
          if (foldLetters && isLowerASCII(b)) mask_[b - 0x20] |= bit;
        }
        break;
    }
  }
  accept_ = positions(glob) <= maxPositions ? State{1} << position : 0;
  start_ = closure(State{1});
}

}  // namespace sorvenix::core
