// The query search: every query that is not plain words, decided entry by
// entry by the compiled query's matcher, on as few entries as its conditions
// allow (installed applications only, names holding a needle, or the
// entries its name conditions leave when it has path terms).

#include <algorithm>
#include <iterator>

#include "Platform/Dispatch/ConcurrentPerform.hpp"
#include "Platform/Dispatch/ProcessorCount.hpp"
#include "SorvenixCore/query/CompiledQuery.hpp"
#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/search/Matcher.hpp"
#include "SorvenixCore/search/PathLiteralStates.hpp"
#include "SorvenixCore/base/NameBits.hpp"
#include "SorvenixCore/base/PoolScan.hpp"
#include "SorvenixCore/base/SearchLoops.hpp"

namespace sorvenix::core {

namespace {

// The most entries the name-narrowed search decides on their paths; beyond
// it path tables are cheaper. A table runs its automaton over the name of
// every entry of the index, a candidate over the folders above it that
// its chunk has not met yet: on a tree of real file names (1.4 M entries,
// one candidate in 22) the narrowed search took a third of the table's
// time, which puts the break-even near one candidate in six or seven.
std::size_t maxNarrowedEntries(std::int64_t entries) {
  return std::max<std::size_t>(20'000, static_cast<std::size_t>(entries / 8));
}

bool asksForApps(const Query& query) {
  return std::any_of(query.clauses.begin(), query.clauses.end(), [](const std::vector<Query::Literal>& clause) {
    return std::any_of(clause.begin(), clause.end(),
                       [](const Query::Literal& l) { return l.kind == Query::Kind::apps; });
  });
}

// Some clause holds only installed applications: nothing else can match.
bool onlyApps(const Query& query) {
  return std::any_of(query.clauses.begin(), query.clauses.end(), [](const std::vector<Query::Literal>& clause) {
    return std::all_of(clause.begin(), clause.end(),
                       [](const Query::Literal& l) { return l.kind == Query::Kind::apps && !l.negated; });
  });
}

// The longest needle of the one-literal clauses: bytes every matching name
// contains. Of equally long ones the first, except that an extension's
// (".png"), which a great many names share, gives way to another's. Empty
// when there is none.
std::string longestNeedle(const Query& query) {
  std::string needle;
  bool extension = false;
  for (const auto& clause : query.clauses) {
    if (clause.size() != 1) continue;
    const Query::Literal& literal = clause.front();
    std::string candidate = literal.needle();
    const bool fromExtension = !literal.glob && literal.folded.empty() && literal.extensions.has_value();
    if (candidate.size() > needle.size() || (candidate.size() == needle.size() && extension && !fromExtension)) {
      needle = std::move(candidate);
      extension = fromExtension;
    }
  }
  return needle;
}

// The name condition a path glob implies: its last literal piece after its
// last "/" is what the entry's own name must equal (when there is a "/"
// in the piece) or end with. Nothing for other literals.
std::optional<Query::Literal> impliedNameLiteral(const Query::Literal& literal) {
  if (!literal.inPath || literal.negated || !literal.glob || literal.glob->empty()) return std::nullopt;
  const Query::Pattern& last = literal.glob->back();
  if (last.kind != Query::Pattern::Kind::literal) return std::nullopt;
  const std::size_t slash = last.bytes.rfind('/');
  const std::string part = slash == std::string::npos ? last.bytes : last.bytes.substr(slash + 1);
  if (part.empty()) return std::nullopt;
  Query::Literal name;
  name.folded = FileIndex::fold(part);
  name.raw = part;
  if (slash == std::string::npos) {
    name.glob = std::vector<Query::Pattern>{Query::Pattern::star(), Query::Pattern::literalOf(name.folded)};
  } else {
    name.glob = std::vector<Query::Pattern>{Query::Pattern::literalOf(name.folded)};
  }
  return name;
}

// The bits of the given names among `names` names.
NameBits namesMarked(std::int64_t names, std::span<const std::uint32_t> marked) {
  NameBits bits(names);
  for (const std::uint32_t j : marked) bits.set(j);
  return bits;
}

// Decides the entries idAt(0 ..< total) (ascending) in parallel chunks:
// each chunk makes its decider with makeDecide(), and decide(e, out) records
// entry e into the chunk's result when it matches; the chunks' results
// joined in order. Polls isCancelled every entriesPerPoll entries of a chunk.
template <typename IdAt, typename MakeDecide>
SearchResult decideEach(std::int64_t total, const IdAt& idAt, const MakeDecide& makeDecide,
                        const std::function<bool()>& isCancelled) {
  const std::int64_t chunks = listChunkCount(total, platform::activeProcessorCount());
  std::vector<PerChunk<SearchResult>> slots(static_cast<std::size_t>(chunks));
  platform::concurrentPerform(chunks, [&](std::int64_t a) {
    SearchResult& out = slots[static_cast<std::size_t>(a)].value;
    auto decide = makeDecide();
    const std::int64_t begin = a * total / chunks;
    const std::int64_t end = (a + 1) * total / chunks;
    for (std::int64_t i = begin; i < end; ++i) {
      if (pollsAt(i - begin + 1) && cancelled(isCancelled)) return;
      decide(idAt(i), out);
    }
  });
  return joined(std::move(slots));
}

}  // namespace

SearchResult FileIndex::search(const Query& query, const std::function<bool()>& isCancelled) const {
  lock.assertReadable();
  assertSearchPrepared();
  if (query.isEmpty()) return {};
  const CompiledQuery compiled(query, count());
  const std::int64_t n = count();

  std::vector<std::uint8_t> pathFlags;
  if (!compiled.pathLiterals.empty()) {
    if (std::optional<SearchResult> narrowed = searchNarrowedByName(query, isCancelled)) {
      return std::move(*narrowed);
    }
    pathFlags.reserve(compiled.pathLiterals.size() * static_cast<std::size_t>(n));
    for (const Query::Literal& literal : compiled.pathLiterals) {
      const std::vector<std::uint8_t> table =
          literal.glob ? pathGlobTable(literal, isCancelled) : pathTable(literal, isCancelled);
      pathFlags.insert(pathFlags.end(), table.begin(), table.end());
      if (cancelled(isCancelled)) return {};
    }
  }

  const std::string needle = longestNeedle(query);
  Matcher matcher(compiled, *this);
  matcher.pathTables = pathFlags;
  matcher.pathStride = n;
  const AppCache* apps = nullptr;
  if (asksForApps(query)) {
    apps = &installedApps();
    matcher.useApps(apps->places, apps->state.span());
  }
  const int processors = platform::activeProcessorCount();

  // Counted once the search is done, so that a table build it starts does
  // not run beside it.
  bool byName = false;
  SearchResult result = withNameView([&](const NameView& view) -> SearchResult {
    if (apps && onlyApps(query)) {
      SearchResult result;
      for (const std::int32_t e : apps->apps) {
        if (!(flags[e] & deletedFlag)) matcher.record(e, view, *this, result);
      }
      return result;
    }

    NameBits marks;  // when made, only the entries of marked names are decided
    std::int64_t chunks = poolSizedChunkCount(names.count(), processors);
    if (!needle.empty()) {
      // No name holds a 0 byte (the pool scan would find one across names).
      if (needle.find('\0') != std::string::npos) return {};
      const std::vector<std::uint32_t> marked = namesHolding(needle, isCancelled);
      if (cancelled(isCancelled)) return {};
      byName = true;
      auto markBits = [&] {
        marks = namesMarked(nameCount(), marked);
        return static_cast<const std::uint64_t*>(marks.words());
      };
      if (const std::optional<std::vector<std::int32_t>> found = liveEntriesOfNames(marked, markBits)) {
        return decideEach(
            static_cast<std::int64_t>(found->size()),
            [&](std::int64_t i) { return (*found)[static_cast<std::size_t>(i)]; },
            [&] { return [&](std::int64_t e, SearchResult& out) { matcher.record(e, view, *this, out); }; },
            isCancelled);
      }
      if (!marks.words()) marks = namesMarked(nameCount(), marked);
      chunks = entryChunkCount(n, processors);
    }

    const std::uint32_t* nameOf = nameId.data();
    const std::uint8_t* entryFlags = flags.data();
    const std::uint64_t* markWords = marks.words();  // null when not made
    std::vector<PerChunk<SearchResult>> slots(static_cast<std::size_t>(chunks));
    platform::concurrentPerform(chunks, [&](std::int64_t a) {
      SearchResult& out = slots[static_cast<std::size_t>(a)].value;
      const std::uint64_t* const chunkMarks = markWords;
      const std::int64_t end = chunkEnd(a, n, chunks);
      for (std::int64_t e = chunkStart(a, n, chunks); e < end; ++e) {
        if (pollsAt(e) && cancelled(isCancelled)) return;
        if ((entryFlags[e] & deletedFlag) || (chunkMarks && !NameBits::test(chunkMarks, nameOf[e]))) continue;
        matcher.record(e, view, *this, out);
      }
    });
    return joined(std::move(slots));
  });
  if (byName) countNameSearch();
  return result;
}

std::vector<std::uint32_t> FileIndex::namesHolding(std::string_view needle,
                                                   const std::function<bool()>& isCancelled) const {
  // Every name with a stored folded form, which the raw-byte scan cannot judge.
  std::vector<std::uint32_t> folded;
  folded.reserve(unicodeFoldedAt.size());
  for (const FoldedFormMap::Element& element : unicodeFoldedAt) {
    folded.push_back(static_cast<std::uint32_t>(element.id));
  }
  std::sort(folded.begin(), folded.end());

  const std::vector<std::int64_t> bounds =
      poolChunkBoundaries(names.data(), names.count(), platform::activeProcessorCount());
  std::vector<PerChunk<std::vector<std::uint32_t>>> found(bounds.size() - 1);
  const std::span<const std::uint8_t> needleBytes(reinterpret_cast<const std::uint8_t*>(needle.data()), needle.size());
  scanNamesPoolInChunks(needleBytes, names.data(), names.count(), nameStart.span(), bounds, isCancelled,
                        [&](std::int64_t j, std::int64_t, std::int64_t chunk) {
                          auto& chunkNames = found[static_cast<std::size_t>(chunk)].value;
                          if (j != 0) chunkNames.push_back(static_cast<std::uint32_t>(j));
                        });
  // The chunks' names, one chunk after another, ascend.
  std::vector<std::uint32_t> scanned;
  for (const auto& chunk : found) scanned.insert(scanned.end(), chunk.value.begin(), chunk.value.end());
  std::vector<std::uint32_t> all;
  all.reserve(scanned.size() + folded.size());
  std::set_union(scanned.begin(), scanned.end(), folded.begin(), folded.end(), std::back_inserter(all));
  return all;
}

std::optional<SearchResult> FileIndex::searchNarrowedByName(const Query& query,
                                                            const std::function<bool()>& isCancelled) const {
  Query nameQuery;
  for (const auto& clause : query.clauses) {
    const bool anyPath = std::any_of(clause.begin(), clause.end(), [](const Query::Literal& l) { return l.inPath; });
    if (!anyPath) nameQuery.clauses.push_back(clause);
  }
  for (const auto& clause : query.clauses) {
    if (clause.size() != 1) continue;
    if (std::optional<Query::Literal> name = impliedNameLiteral(clause.front())) {
      nameQuery.clauses.push_back({std::move(*name)});
    }
  }
  if (nameQuery.isEmpty()) return std::nullopt;

  // No path literal in the name query, so this never narrows again. Plain
  // words grade each name once, not each entry.
  const SearchResult found =
      nameQuery.isPlain() ? searchPlain(nameQuery, false, isCancelled) : search(nameQuery, isCancelled);
  if (found.ids.size() > maxNarrowedEntries(count()) || cancelled(isCancelled)) return std::nullopt;

  // What is left to decide are the clauses with path literals; the name
  // query graded the entries as the whole query would (its primary literal
  // and case terms are the query's: path literals are neither).
  Query pathQuery;
  for (const auto& clause : query.clauses) {
    if (std::any_of(clause.begin(), clause.end(), [](const Query::Literal& l) { return l.inPath; })) {
      pathQuery.clauses.push_back(clause);
    }
  }
  const CompiledQuery pathCompiled(pathQuery, count());
  Matcher matcher(pathCompiled, *this);
  if (asksForApps(pathQuery)) {
    const AppCache& apps = installedApps();
    matcher.useApps(apps.places, apps.state.span());
  }
  // No tables over every entry: each entry's path literals are decided by
  // their automata run down the folders above it (the states of folders met
  // before kept), only at the names above it that can end an occurrence
  // when a scan of the names pool can tell those, or, for those without a
  // table shape, on its path bytes.
  std::vector<PathLiteralStates> literals;
  literals.reserve(pathCompiled.pathLiterals.size());
  for (const Query::Literal& literal : pathCompiled.pathLiterals) {
    const std::string piece = PathLiteralStates::endPiece(literal);
    if (piece.empty() || piece.find('\0') != std::string::npos) {
      literals.emplace_back(*this, literal);
      continue;
    }
    literals.emplace_back(*this, literal, namesMarked(nameCount(), namesHolding(piece, isCancelled)));
    if (cancelled(isCancelled)) return std::nullopt;
  }
  // Walking the entries' folders is most of the work: spread it.
  return withNameView([&](const NameView& view) {
    // Per chunk: a walker per path literal, whose answers for the entry are
    // its matcher's path tables. Each decides found's entry at index i.
    auto makeDecide = [&] {
      std::vector<PathLiteralStates::Walker> walkers;
      walkers.reserve(literals.size());
      for (const PathLiteralStates& literal : literals) walkers.emplace_back(literal, *this, view);
      return [&, walkers = std::move(walkers), holds = std::vector<std::uint8_t>(literals.size()), own = matcher](
                 std::int64_t i, SearchResult& out) mutable {
        const auto at = static_cast<std::size_t>(i);
        const std::int32_t e = found.ids[at];
        for (std::size_t k = 0; k < walkers.size(); ++k) holds[k] = walkers[k].holds(e);
        own.pathTables = holds;
        own.entryPaths = true;
        if (!own.holds(e, view, *this)) return;
        out.ids.push_back(e);
        if (!found.tiers.empty()) out.tiers.push_back(found.tiers[at]);
        if (!found.caseExact.empty()) out.caseExact.push_back(found.caseExact[at]);
      };
    };
    return decideEach(static_cast<std::int64_t>(found.ids.size()), [](std::int64_t i) { return i; }, makeDecide, {});
  });
}

bool FileIndex::matches(std::int64_t id, const Query& query) {
  lock.assertHeld();
  if (query.isEmpty() || id <= 0 || id >= count() || (flags[id] & deletedFlag)) return false;
  const CompiledQuery compiled(query);
  Matcher matcher(compiled, *this);
  AppPlaces places;
  if (asksForApps(query)) {
    places = appPlaces();
    matcher.useApps(places);
  }
  return withNameView([&](const NameView& view) { return matcher.holds(id, view, *this); });
}

}  // namespace sorvenix::core
