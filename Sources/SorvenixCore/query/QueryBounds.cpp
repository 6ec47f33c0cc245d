/*
 * Decides whether a query is within the cost bounds and words the refusal when it is not. The
 * check parses the text once, counts clauses, alternatives and path literals, and hands the parsed
 * query back so the caller need not parse again. A separate helper shortens long text for log
 * lines.
 */
#include "SorvenixCore/query/QueryBounds.hpp"

#include <algorithm>
#include <utility>

namespace sorvenix::core {
namespace {

std::string beyond(std::string_view what, std::size_t count, std::size_t most) {
  return std::string(what) + std::to_string(count) + " (at most " + std::to_string(most) + ")";
}

// Bytes of `text` up to `most`, moved back to the start of a UTF-8
// sequence so that no character is cut in two.
std::size_t characterBoundary(std::string_view text, std::size_t most) {
  std::size_t end = std::min(most, text.size());
  while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

}  // namespace

QueryBounds::Checked QueryBounds::check(std::string_view text) {
  const auto refused = [](std::string refusal) { return Checked{std::nullopt, std::move(refusal)}; };
  // This limit is 65536 bytes, 16 times the one named in the message; texts between the two are
  // still parsed so that a count can be told first.
  if (text.size() > maxParsedBytes) return refused(tooLong(text.size()));
  Query query(text);
  if (query.clauses.size() > maxTerms) {
    return refused(beyond("too many terms in the query: ", query.clauses.size(), maxTerms));
  }
  std::size_t alternatives = 0, pathTerms = 0;
  for (const auto& clause : query.clauses) {
    for (const Query::Literal& literal : clause) {
      // "ext:pdf;doc|txt" counts 3: two extensions and the inherited one. A present but empty
      // list, as "!" leaves in "ext:a|!", still counts as one.
      alternatives += literal.extensions ? std::max<std::size_t>(literal.extensions->size(), 1) : 1;
      pathTerms += literal.inPath ? 1 : 0;
    }
  }
  if (alternatives > maxAlternatives) {
    return refused(beyond("too many alternatives in the query: ", alternatives, maxAlternatives));
  }
  if (pathTerms > maxPathTerms) {
    return refused(beyond("too many path terms in the query: ", pathTerms, maxPathTerms));
  }
  if (text.size() > maxBytes) return refused(tooLong(text.size()));
  return Checked{std::move(query), {}};
}

std::string QueryBounds::tooLong(std::size_t bytes) {
  return "query too long: " + std::to_string(bytes) + " bytes (at most " + std::to_string(maxBytes) + ")";
}

std::string QueryBounds::forLog(std::string_view text) {
  if (text.size() <= maxLoggedBytes) return std::string(text);
  return std::string(text.substr(0, characterBoundary(text, maxLoggedBytes))) + "… (" + std::to_string(text.size()) +
         " bytes)";
}

}  // namespace sorvenix::core
