/*
 * Decides whether an entry satisfies a compiled query and appends its outcome to a result.
 * record() asks holds(), which runs literal() over the clauses; literal() checks kind, extension
 * and then text, and text() hands patterns to glob(). Only an entry that holds is graded and
 * checked for case. An apps literal goes through isInstalledApp(), which depends on the fields set
 * by useApps(). Calls on one thread share a scratch string, so bytes built in it must be used up
 * before the next scratch() call.
 */
#include "SorvenixCore/search/Matcher.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "SorvenixCore/index/FileIndex.hpp"
#include "SorvenixCore/base/PoolScan.hpp"

namespace sorvenix::core {

namespace {

// The subtraction wraps in eight bits, so one comparison tests both ends of A-Z: '@' gives 255 and
// 'Z' gives 25. Bytes of 0x80 and above pass unchanged.
inline std::uint8_t lowered(std::uint8_t b) {
  return static_cast<std::uint8_t>(b - 'A') < 26 ? static_cast<std::uint8_t>(b | 0x20) : b;
}

// With fold only s is lowered. The piece must already be lowercase, since an A-Z byte in it could
// never match.
inline bool equalBytes(const std::uint8_t* s, const std::uint8_t* piece, std::int64_t m, bool fold) {
  if (!fold) return std::memcmp(s, piece, static_cast<std::size_t>(m)) == 0;
  for (std::int64_t i = 0; i < m; ++i) {
    if (lowered(s[i]) != piece[i]) return false;
  }
  return true;
}

// The position after the character that starts at i.
inline std::int64_t nextCharacter(const std::uint8_t* s, std::int64_t i, std::int64_t n) {
  // Steps at least one byte, even from a stray continuation byte, so callers always make progress.
  // From the start of the bytes C3 A9 it returns 2.
  ++i;
  while (i < n && (s[i] & 0xC0) == 0x80) ++i;
  return i;
}

inline bool contains(std::span<const std::int32_t> ids, std::int64_t e) {
  return std::find(ids.begin(), ids.end(), static_cast<std::int32_t>(e)) != ids.end();
}

// An entry's name bytes: its stored folded form, else its raw bytes.
inline std::string_view nameBytes(const NameView& view, std::int64_t e) {
  return view.foldedName(view.ids[static_cast<std::size_t>(e)]);
}

inline const std::uint8_t* unsignedBytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Scratch for the few per-entry byte strings that must be built; one per
// thread, so parallel matching neither allocates per entry nor shares it.
std::string& scratch() {
  thread_local std::string buffer;
  // Clearing keeps the capacity for the next entry, but ends any view of the bytes from an earlier
  // call on this thread.
  buffer.clear();
  return buffer;
}

}  // namespace

// Until useApps() is called the suffix and the states are empty, so isInstalledApp() is false for
// every entry.
Matcher::Matcher(const CompiledQuery& query, const FileIndex& index)
    : bytes(query.bytes),
      literals(query.literals),
      patterns(query.patterns),
      extensionRanges(query.extensionRanges),
      clauses(query.clauses),
      caseTerms(query.caseTerms),
      primary(query.primary),
      parent(index.parent.data(), static_cast<std::size_t>(index.parent.count())) {}

// Replaces all four fields together; leaving out state drops an earlier cache view, and entries
// are then judged by name and ancestors.
void Matcher::useApps(const AppPlaces& places, std::span<const std::uint8_t> state) {
  appFolderIds = places.folders;
  appExtraIds = places.extras;
  appSuffix = places.suffix;
  appState = state;
}

// A clause is a run of alternatives in literals: one that holds is enough, and each clause must
// have one. A clause with an empty range therefore rejects every entry.
bool Matcher::holds(std::int64_t e, const NameView& view, const FileIndex& index) const {
  for (const CompiledQuery::Range& clause : clauses) {
    bool holds = false;
    for (std::int32_t k = clause.lowerBound; k < clause.upperBound && !holds; ++k) {
      holds = literal(literals[static_cast<std::size_t>(k)], e, view, index);
    }
    if (!holds) return false;
  }
  return true;
}

void Matcher::record(std::int64_t e, const NameView& view, const FileIndex& index, SearchResult& result) const {
  if (!holds(e, view, index)) return;
  result.ids.push_back(static_cast<std::int32_t>(e));

  if (primary) {
    const std::string_view name = nameBytes(view, e);
    const std::span<const std::uint8_t> term =
        bytes.subspan(static_cast<std::size_t>(primary->lowerBound), static_cast<std::size_t>(primary->count()));
    const auto size = static_cast<std::int64_t>(name.size());
    const std::optional<std::int64_t> at = findInPool(term, unsignedBytes(name), 0, size, size);
    // This value stands when the term is absent and longer than the name, as when a 9-byte term
    // matched by path and the name has 4 bytes. matchTier() is then not called, since the term
    // would run past the name's end.
    MatchTier tier = MatchTier::prefix;
    if (at) {
      tier = matchTier(name, static_cast<std::size_t>(*at), term.size());
    } else if (term.size() <= name.size()) {
      // Matched without the term in the name (by path or extension): graded as if at the start.
      tier = matchTier(name, 0, term.size());
    }
    result.tiers.push_back(rawValue(tier));
  }

  if (!caseTerms.empty()) {
    std::string_view raw = index.nameBytes(e);
    // For these names nameBytes() may give the folded form, which has lost the typed case, so the
    // raw name is built. raw then views the scratch string, which nothing below clears.
    if (view.flags[static_cast<std::size_t>(e)] & core::unicodeFlag) {
      std::string& composed = scratch();
      index.appendRawName(e, composed);
      raw = composed;
    }
    bool exact = true;
    for (const CompiledQuery::Range& term : caseTerms) {
      if (term.isEmpty()) continue;
      const std::string_view t(reinterpret_cast<const char*>(bytes.data()) + term.lowerBound,
                               static_cast<std::size_t>(term.count()));
      if (t.size() > raw.size() || raw.find(t) == std::string_view::npos) {
        exact = false;
        break;
      }
    }
    result.caseExact.push_back(exact);
  }
}

bool Matcher::literal(const CompiledQuery::Literal& lit, std::int64_t e, const NameView& view,
                      const FileIndex& index) const {
  const std::uint8_t f = view.flags[static_cast<std::size_t>(e)];
  // Gives the outcome before negation, so its early returns are inverted too: a negated folders
  // literal with a text holds for every file, and for folders that lack the text.
  auto positive = [&]() -> bool {
    switch (lit.kind) {
      case Query::Kind::all:
        break;
      case Query::Kind::files:
        if (f & core::dirFlag) return false;
        break;
      case Query::Kind::folders:
        if (!(f & core::dirFlag)) return false;
        break;
      case Query::Kind::apps:
        if (!isInstalledApp(e, view)) return false;
        break;
    }
    if (lit.extensions) {
      const std::string_view name = nameBytes(view, e);
      // A leading "." starts no extension.
      const std::size_t dot = name.rfind('.');
      // Without an extension, as in "README" or ".profile", the entry passes only an empty list.
      // An entry that has one fails an empty list, because the loop below finds nothing.
      if (dot == std::string_view::npos || dot == 0) {
        if (!lit.extensions->isEmpty()) return false;
      } else {
        const std::string_view extension = name.substr(dot + 1);
        bool found = false;
        for (std::int32_t k = lit.extensions->lowerBound; k < lit.extensions->upperBound && !found; ++k) {
          const CompiledQuery::Range r = extensionRanges[static_cast<std::size_t>(k)];
          found = static_cast<std::size_t>(r.count()) == extension.size() &&
                  equalBytes(unsignedBytes(extension), bytes.data() + r.lowerBound, r.count(), true);
        }
        if (!found) return false;
      }
    }
    if (!lit.hasText) return true;

    if (lit.inPath) {
      if (lit.path >= 0 && !pathTables.empty()) {
        // Without entryPaths each path literal has a row of pathStride bytes: literal 2, stride
        // 1000 and entry 37 read byte 2037.
        return pathTables[static_cast<std::size_t>(entryPaths ? lit.path : lit.path * pathStride + e)] != 0;
      }
      std::string& path = scratch();
      index.appendPathBytes(e, !lit.caseSensitive, path);
      return text(lit, unsignedBytes(path), static_cast<std::int64_t>(path.size()), false);
    }
    if (lit.caseSensitive && (f & core::unicodeFlag)) {
      std::string& raw = scratch();
      index.appendRawName(e, raw);
      return text(lit, unsignedBytes(raw), static_cast<std::int64_t>(raw.size()), false);
    }
    const std::string_view name = nameBytes(view, e);
    return text(lit, unsignedBytes(name), static_cast<std::int64_t>(name.size()), !lit.caseSensitive);
  };
  return positive() != lit.negated;
}

bool Matcher::text(const CompiledQuery::Literal& lit, const std::uint8_t* s, std::int64_t n, bool fold) const {
  if (lit.glob) return glob(lit.glob->lowerBound, lit.glob->upperBound, s, n, fold);
  const CompiledQuery::Range needle = lit.caseSensitive ? lit.raw : lit.folded;
  if (needle.isEmpty()) return true;
  if (needle.count() > n) return false;
  const std::span<const std::uint8_t> ns =
      bytes.subspan(static_cast<std::size_t>(needle.lowerBound), static_cast<std::size_t>(needle.count()));
  if (fold) return findInPool(ns, s, 0, n, n).has_value();
  const std::string_view haystack(reinterpret_cast<const char*>(s), static_cast<std::size_t>(n));
  return haystack.find(std::string_view(reinterpret_cast<const char*>(ns.data()), ns.size())) != std::string_view::npos;
}

// Matches greedily and, on a mismatch, returns only to the latest star, since moving an earlier
// one could gain nothing. For "a", star, "bc" on "abbc", the star first absorbs nothing and "bc"
// fails at 1; it then absorbs one "b" and "bc" matches at 2, ending the text.
bool Matcher::glob(std::int64_t first, std::int64_t end, const std::uint8_t* s, std::int64_t n, bool fold) const {
  std::int64_t i = 0;
  std::int64_t k = first;
  std::int64_t star = -1;      // the most recent star piece
  std::int64_t starStart = 0;  // where its absorption began
  for (;;) {
    bool advanced = false;
    if (k < end) {
      const CompiledQuery::Pattern& p = patterns[static_cast<std::size_t>(k)];
      switch (p.kind) {
        case CompiledQuery::Pattern::Kind::star:
          star = k;
          starStart = i;
          ++k;
          continue;
        case CompiledQuery::Pattern::Kind::one:
          if (i < n) {
            i = nextCharacter(s, i, n);
            advanced = true;
          }
          break;
        case CompiledQuery::Pattern::Kind::literal: {
          const std::int64_t m = p.bytes.count();
          if (n - i >= m && equalBytes(s + i, bytes.data() + p.bytes.lowerBound, m, fold)) {
            i += m;
            advanced = true;
          }
          break;
        }
      }
      if (advanced) {
        ++k;
        // When the last piece matched but text remains, control falls through to the backtracking:
        // star, "a" on "aba" matches at 0 first and succeeds only at 2.
        if (k < end || i == n) {
          if (k == end) return true;
          continue;
        }
      }
    } else if (i == n) {
      return true;
    }
    // Backtrack: let the last star absorb one more character.
    if (star < 0 || starStart >= n) return false;
    // starStart grows each time and stays at a character's start, so the loop ends. A trailing
    // star reaches the end of the text this way.
    starStart = nextCharacter(s, starStart, n);
    i = starStart;
    k = star + 1;
  }
}

bool Matcher::looksLikeApp(std::string_view name) const {
  const std::size_t m = appSuffix.size();
  // A name that is nothing but the suffix does not count, and an empty suffix matches no name.
  if (m == 0 || name.size() <= m) return false;
  return equalBytes(unsignedBytes(name.substr(name.size() - m)), unsignedBytes(appSuffix), static_cast<std::int64_t>(m),
                    true);
}

bool Matcher::isInstalledApp(std::int64_t e, const NameView& view) const {
  // A state that covers e decides alone; the checks below serve only entries past its end.
  if (e < static_cast<std::int64_t>(appState.size()))
    return appState[static_cast<std::size_t>(e)] == AppCache::installed;
  if (!looksLikeApp(nameBytes(view, e))) return false;
  if (contains(appExtraIds, e)) return true;
  // The walk stops at entry 0 without testing it. The folder test comes before the bundle test, so
  // a listed folder counts even if its own name looks like an application. With A in a listed
  // folder and B inside A, both named as applications, A is accepted and B is refused on reaching
  // A, unless A is itself listed.
  for (std::int64_t p = parent[static_cast<std::size_t>(e)]; p > 0; p = parent[static_cast<std::size_t>(p)]) {
    if (contains(appFolderIds, p)) return true;
    if (looksLikeApp(nameBytes(view, p))) return false;  // inside another application's bundle
  }
  return false;
}

}  // namespace sorvenix::core
