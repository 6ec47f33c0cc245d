/*
 * Flattens a Query into the arrays of a CompiledQuery. The constructor compiles the literals
 * clause by clause, passing one running total of table bytes through them, so whether a literal
 * gets a path table depends on those before it. Text goes through append, which turns each string
 * into offsets that stay valid when the byte array grows.
 */
#include "SorvenixCore/query/CompiledQuery.hpp"

namespace sorvenix::core {

namespace {

// Positions of a glob: its literal bytes plus one per wildcard.
std::int64_t globSize(const std::vector<Query::Pattern>& glob) {
  std::int64_t size = 0;
  for (const Query::Pattern& p : glob) {
    size += p.kind == Query::Pattern::Kind::literal ? static_cast<std::int64_t>(p.bytes.size()) : 1;
  }
  return size;
}

}  // namespace

std::int64_t CompiledQuery::pathTableBytes(const Query::Literal& literal, std::int64_t entryCount) {
  if (literal.glob) return entryCount * (8 + 1);
  const std::int64_t m = static_cast<std::int64_t>(literal.caseSensitive ? literal.raw.size() : literal.folded.size());
  return (m + 1) * 256 * 4 + entryCount * (4 + 1);
}

CompiledQuery::CompiledQuery(const Query& query, std::int64_t entryCount) {
  // Keeps data() non-null even for a query without text, so at() on an empty range still yields a
  // usable pointer.
  bytes.push_back(0);
  std::int64_t tableBytes = 0;
  for (const auto& clause : query.clauses) {
    const auto first = static_cast<std::int32_t>(literals.size());
    for (const Query::Literal& literal : clause) literals.push_back(compile(literal, entryCount, tableBytes));
    clauses.push_back({first, static_cast<std::int32_t>(literals.size())});
  }
  if (const std::optional<Query::Literal> p = query.primary()) primary = append(p->folded);
  for (const std::string& term : query.caseTerms()) caseTerms.push_back(append(term));
}

CompiledQuery::Literal CompiledQuery::compile(const Query::Literal& q, std::int64_t entryCount,
                                              std::int64_t& tableBytes) {
  Literal l;
  if (q.extensions) {
    const auto first = static_cast<std::int32_t>(extensionRanges.size());
    for (const std::string& extension : *q.extensions) extensionRanges.push_back(append(extension));
    l.extensions = Range{first, static_cast<std::int32_t>(extensionRanges.size())};
  }
  if (q.glob) {
    const auto first = static_cast<std::int32_t>(patterns.size());
    for (const Query::Pattern& piece : *q.glob) {
      patterns.push_back({piece.kind, piece.kind == Pattern::Kind::literal ? append(piece.bytes) : Range{}});
    }
    l.glob = Range{first, static_cast<std::int32_t>(patterns.size())};
  }
  const bool tableShaped = q.inPath && !q.folded.empty() && (!q.glob || globSize(*q.glob) <= maxPathGlobSize);
  if (tableShaped) {
    const std::int64_t cost = pathTableBytes(q, entryCount);
    const std::int64_t ownText = pathTableBytes(q, 0);
    // The first literal to get a table is measured without its per-entry bytes, but is charged in
    // full. On 10,000,000 entries a 3-byte text costs 4 x 1024 + 50,000,000 = 50,004,096 bytes; a
    // second one would reach 100,008,192, above the 67,108,864 allowed, so its path stays -1. A
    // refused literal adds nothing, so a later, cheaper one may still fit.
    const bool fits = pathLiterals.empty() ? ownText <= pathTableBudget : tableBytes + cost <= pathTableBudget;
    if (fits) {
      tableBytes += cost;
      l.path = static_cast<std::int32_t>(pathLiterals.size());
      pathLiterals.push_back(q);
    }
  }
  // These two appends must stay adjacent and in this order, since raw is to start where folded
  // ends.
  l.folded = append(q.folded);
  l.raw = append(q.raw);
  l.hasText = !q.folded.empty() || q.glob.has_value();
  l.negated = q.negated;
  l.caseSensitive = q.caseSensitive;
  l.inPath = q.inPath;
  l.kind = q.kind;
  return l;
}

CompiledQuery::Range CompiledQuery::append(const std::string& text) {
  const auto first = static_cast<std::int32_t>(bytes.size());
  bytes.insert(bytes.end(), text.begin(), text.end());
  return {first, static_cast<std::int32_t>(bytes.size())};
}

}  // namespace sorvenix::core
