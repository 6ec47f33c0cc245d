// QueryBounds: what one search query may cost, so that no query holds the
// index (and every search waiting for it) for long.
//
// A search that is not a plain word search tests every literal on every
// name or path of the index: each blank-separated term (a clause) and each
// alternative ("|", and each extension of an "ext:" list) adds a test, and a
// term matched against whole paths ("/" or "path:") costs several times a
// name's. On an index of a million entries an alternative costs some 10 ms,
// a path term some 50 ms and more, so the bounds keep the costliest query
// allowed near a second there. The text's length bounds the parse and the
// glob tests. A query beyond a bound is refused whole, with a message that
// names the bound; nothing is cut silently.
//
// Threads: pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "SorvenixCore/query/Query.hpp"

namespace sorvenix::core {

struct QueryBounds {
  static constexpr std::size_t maxTerms = 32;
  static constexpr std::size_t maxAlternatives = 32;
  static constexpr std::size_t maxPathTerms = 4;
  static constexpr std::size_t maxBytes = 4096;

  // The text parsed, once for the bounds and the search: `query` when the
  // text is within every bound, else `refusal`, the message for the first
  // bound it exceeds, in this order (the counts are told before the length,
  // as they say best what to change):
  //   "too many terms in the query: N (at most 32)"
  //   "too many alternatives in the query: N (at most 32)"
  //   "too many path terms in the query: N (at most 4)"
  //   "query too long: N bytes (at most 4096)"
  // Terms are the query's clauses; alternatives its literals in all (a term
  // without "|" is one), an "ext:" list counting one per extension; path
  // terms the literals matched against whole paths. A text longer than
  // maxParsedBytes is not parsed: its length is the bound told.
  struct Checked {
    std::optional<Query> query;
    std::string refusal;
  };
  static Checked check(std::string_view text);
  static constexpr std::size_t maxParsedBytes = 16 * maxBytes;

  // The message for a text of `bytes` beyond maxBytes, as check tells it.
  static std::string tooLong(std::size_t bytes);

  // The text as a log line shows it: whole up to maxLoggedBytes, else its
  // beginning (cut between characters) and "… (N bytes)".
  static constexpr std::size_t maxLoggedBytes = 200;
  static std::string forLog(std::string_view text);
};

}  // namespace sorvenix::core
