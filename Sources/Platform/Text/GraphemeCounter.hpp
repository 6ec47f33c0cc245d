// GraphemeCounter: the number of characters (extended grapheme clusters) of
// a text that arrives in pieces, without holding the text: the count is the
// one graphemeCount (Text.hpp) gives for all the pieces joined, repaired as
// a whole. Between pieces it keeps only the last cluster (which the next
// piece may still extend) and an unfinished UTF-8 sequence.
//
// Threads: a value, used by one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sorvenix::platform::text {

class GraphemeCounter {
 public:
  // Takes the next piece of the text.
  // Requires: a cluster shorter than 2 GiB (ICU's length limit).
  void add(std::string_view bytes);

  // The characters of everything added so far, as though it ended here.
  std::size_t count() const;

 private:
  std::size_t counted_ = 0;  // clusters before pending_
  std::string pending_;      // repaired bytes of the last cluster, then an unfinished sequence
};

}  // namespace sorvenix::platform::text
