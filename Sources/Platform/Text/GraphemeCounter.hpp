// GraphemeCounter: the number of characters (extended grapheme clusters) of
// a text that arrives in pieces, without holding the text: the count is the
// one graphemeCount (Text.hpp) gives for all the pieces joined, repaired as
// a whole. Between pieces it keeps only the last cluster (which the next
// piece may still extend) and an unfinished UTF-8 sequence.
//
// A cluster longer than maxHeldClusterBytes (marks upon marks, which no
// real text holds but a file may) still counts as one, yet only its last
// code points are kept, as many as still make one cluster within
// keptClusterEndBytes: whether the next piece extends it is judged by them.
// So a piece costs time in its own length and the memory held stays small
// whatever the text. Only a cluster that long whose end depends on
// something further back (an emoji sequence with more than those bytes of
// marks before its joiner) may then count one too many.
//
// Threads: a value, used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvenix::platform::text {

class GraphemeCounter {
 public:
  static constexpr std::size_t maxHeldClusterBytes = 4096;
  static constexpr std::size_t keptClusterEndBytes = 64;

  // Takes the next piece of the text.
  // Requires: a piece shorter than 2 GiB (ICU's length limit).
  void add(std::string_view bytes);

  // The characters of everything added so far, as though it ended here.
  std::size_t count() const;

  // The bytes kept between pieces (diagnostics and tests): at most
  // maxHeldClusterBytes and an unfinished sequence.
  std::size_t heldBytes() const { return pending_.size(); }

 private:
  std::size_t counted_ = 0;  // clusters before pending_
  std::string pending_;      // repaired bytes of the last cluster, then an unfinished sequence
};

}  // namespace sorvenix::platform::text
